rolbench_fuzz(infofile_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/infofile_fuzz.cc LIBS rb_infofile_internal)
