file(REMOVE_RECURSE
  "CMakeFiles/rolbench.dir/main.cc.o"
  "CMakeFiles/rolbench.dir/main.cc.o.d"
  "rolbench"
  "rolbench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/rolbench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
