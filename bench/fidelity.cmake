rolbench_bench(fidelity_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fidelity_bench.cc
               LIBS rb_fidelity rb_magic_formula rb_fileio)
target_include_directories(fidelity_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
