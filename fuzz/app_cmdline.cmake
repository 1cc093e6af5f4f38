rolbench_fuzz(app_cmdline_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_cmdline.cc LIBS rb_app)
rolbench_fuzz(app_linear_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_linear.cc LIBS rb_rttire)
