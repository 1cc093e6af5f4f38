rolbench_fuzz(spline_tire_tydex_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/spline_tire_tydex.cc LIBS rb_spline_tire)
