rolbench_fuzz(rttire_table_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rttire_table_fuzz.cc LIBS rb_rttire)
