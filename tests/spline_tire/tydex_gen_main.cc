// Writes a set of TYDEX files of the analytic test tire into a folder:
//   lateral.tdx       two lateral blocks (the second with values spread over lines)
//   longitudinal.tdx  two longitudinal blocks
//   main.tdx          a **DATA main file naming both
//   meas.tdx          one file holding a longitudinal and a lateral block
// Usage: spline_tydex_gen <folder>

#include <cstdio>
#include <string>

#include "tydex_gen.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: spline_tydex_gen <folder>\n");
    return 1;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::vector<double> alphas, kappas;
  for (int i = -24; i <= 24; ++i) alphas.push_back(0.5 * i);
  for (int i = -30; i <= 30; i += 2) kappas.push_back(i);

  tydexgen::Block lat1;
  lat1.loadsKN = {2, 4};
  lat1.slips = alphas;
  lat1.cambersDeg = {-4, -1, 0, 1, 4};
  tydexgen::Block lat2 = lat1;
  lat2.loadsKN = {6, 8};
  lat2.valuesPerLine = 4;
  tydexgen::Block lon1;
  lon1.lateral = false;
  lon1.loadsKN = {2, 4};
  lon1.slips = kappas;
  tydexgen::Block lon2 = lon1;
  lon2.loadsKN = {6, 8};
  lon2.valuesPerLine = 2;

  bool ok = tydexgen::WriteFile(dir + "lateral.tdx", tydexgen::MeasText({lat1, lat2}, true)) &&
            tydexgen::WriteFile(dir + "longitudinal.tdx",
                                tydexgen::MeasText({lon1, lon2}, true)) &&
            tydexgen::WriteFile(dir + "main.tdx",
                                tydexgen::MainText({"longitudinal.tdx", "lateral.tdx"}));
  ok = ok && tydexgen::WriteFile(dir + "meas.tdx", tydexgen::ExampleMeasText());
  if (!ok) {
    std::fprintf(stderr, "spline_tydex_gen: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
