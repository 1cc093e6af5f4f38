rolbench_fuzz(app_probe_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_probe.cc LIBS rb_app)
