# The goals of many points fast as ratios measured in one run: steady states
# through the library against a -perf cycle, the many-point evaluation against
# the scalar Calc, -eval against the library, and -eval's peak memory.
add_executable(many_bench ${CMAKE_CURRENT_SOURCE_DIR}/many_bench.cc)
target_link_libraries(many_bench PRIVATE rb_api rb_run rb_magic_formula rb_framework rb_log benchmark::benchmark
                      rb_warnings)
target_compile_definitions(many_bench PRIVATE ROLBENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
