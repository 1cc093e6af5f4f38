#pragma once

// Version text of this build, taken from the CMake project version.
#define ROLBENCH_VERSION "0.1.0"
