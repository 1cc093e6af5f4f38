file(REMOVE_RECURSE
  "CMakeFiles/rb_app.dir/cmdline.cc.o"
  "CMakeFiles/rb_app.dir/cmdline.cc.o.d"
  "librb_app.a"
  "librb_app.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rb_app.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
