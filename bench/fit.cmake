rolbench_bench(fit_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fit_bench.cc LIBS rb_fit rb_log)
