find_package(LAPACK REQUIRED)
rolbench_bench(spline_tire_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/spline_tire_bench.cc
  LIBS rb_spline_tire_internal LAPACK::LAPACK)
