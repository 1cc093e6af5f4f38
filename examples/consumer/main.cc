// Loads a tire file and prints the settled side force at one point:
//   consumer <tire file> <Fz N> <slip> <slip angle rad>
#include <cstdio>
#include <cstdlib>

#include "rolbench/api/tire.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: consumer <tire file> <Fz N> <slip> <slip angle rad>\n");
    return 1;
  }
  rolbench::Tire tire;
  const rolbench::Status loaded = tire.Load(argv[1]);
  if (!loaded.ok()) {
    std::fprintf(stderr, "%s\n", loaded.message.c_str());
    return 2;
  }
  const rolbench::SteadyInput in{std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr),
                                 std::strtod(argv[4], nullptr), 0.0, rolbench::kDefaultSpeed, 1.0};
  rolbench::SteadyOutput out{};
  const rolbench::Status settled = tire.SteadyState(in, &out);
  if (!settled.ok()) {
    std::fprintf(stderr, "%s\n", settled.message.c_str());
    return 2;
  }
  std::printf("%s Fy = %.3f N\n", tire.kind().c_str(), out.Fy);
  return 0;
}
