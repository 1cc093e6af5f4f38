rolbench_fuzz(spline_tire_model_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/spline_tire_model.cc LIBS rb_spline_tire)
