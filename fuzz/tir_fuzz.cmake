rolbench_fuzz(tir_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tir_fuzz.cc LIBS rb_magic_formula)
