rolbench_fuzz(app_eval_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_eval.cc LIBS rb_app)
target_compile_definitions(app_eval_fuzz PRIVATE ROLBENCH_EXAMPLES="${PROJECT_SOURCE_DIR}/examples/")
