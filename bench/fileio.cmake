rolbench_bench(fileio_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fileio_bench.cc LIBS rb_fileio)
