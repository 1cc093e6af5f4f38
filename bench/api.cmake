# 10^6 steady states of the bundled Magic Formula tire through the caller API
# in C++, and, with the Python module built, the same points through
# rolbench.Tire.steady_state in an embedded interpreter; four tires in four
# threads against one after another (one of them converted first).
rolbench_bench(api_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/api_bench.cc LIBS rb_api)
if(ROLBENCH_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Embed)
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 CONFIG REQUIRED)
  target_link_libraries(api_bench PRIVATE pybind11::embed)
  target_compile_definitions(api_bench PRIVATE ROLBENCH_PYTHON_PATH="${ROLBENCH_PYTHON_PATH}")
  add_dependencies(api_bench rb_python)
endif()
