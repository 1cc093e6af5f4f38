file(REMOVE_RECURSE
  "CMakeFiles/rb_log.dir/log.cc.o"
  "CMakeFiles/rb_log.dir/log.cc.o.d"
  "librb_log.a"
  "librb_log.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rb_log.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
