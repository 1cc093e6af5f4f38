rolbench_bench(run_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/run_bench.cc LIBS rb_run rb_framework rb_log)
