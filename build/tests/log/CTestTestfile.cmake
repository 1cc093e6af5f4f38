# CMake generated Testfile for 
# Source directory: /work/main/tests/log
# Build directory: /work/main/build/tests/log
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/log/log_test[1]_include.cmake")
