rolbench_fuzz(rttire_params_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rttire_params.cc LIBS rb_app)
target_compile_definitions(rttire_params_fuzz PRIVATE ROLBENCH_EXAMPLES="${PROJECT_SOURCE_DIR}/examples/")
