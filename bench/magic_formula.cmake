rolbench_bench(magic_formula_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/magic_formula_bench.cc LIBS rb_magic_formula)
