rolbench_bench(rttire_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rttire_bench.cc LIBS rb_rttire rb_fileio)
target_include_directories(rttire_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
