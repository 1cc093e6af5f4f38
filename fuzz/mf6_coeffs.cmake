rolbench_fuzz(mf6_coeffs_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mf6_coeffs.cc LIBS rb_magic_formula)
target_compile_definitions(mf6_coeffs_fuzz PRIVATE ROLBENCH_EXAMPLES="${PROJECT_SOURCE_DIR}/examples/")
