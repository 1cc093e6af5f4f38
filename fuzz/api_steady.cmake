rolbench_fuzz(api_steady_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/api_steady.cc LIBS rb_api)
target_compile_definitions(api_steady_fuzz PRIVATE ROLBENCH_EXAMPLES="${PROJECT_SOURCE_DIR}/examples/")
