// Reads the input as a TYDEX main file and, when it contains a line "@@@",
// the part after it as a measurement file "b.tdx" next to it (which the main
// file can name in its **DATA table). The library's process-ending paths
// must arrive here as st_Exit; the stores must hold consistent counts and
// ranges, and the data preparation of the fitting must stay bounded.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fit.h"
#include "fuzz_support.h"
#include "rolbench/spline_tire/tevtire.h"
#include "tydex.h"

namespace {

std::string Dir() {
  static const std::string dir = [] {
    std::string d = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                    "/spline_tydex_fuzz_" + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

void Write(const std::string &path, const uint8_t *data, size_t size) {
  std::FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp) abort();
  if (size && std::fwrite(data, 1, size, fp) != size) abort();
  std::fclose(fp);
}

void Check(const st_MeasStore &s) {
  for (int c = 0; c < COL_Count; ++c)
    if (s.Count(c) == 0 && (s.minimum[c] != 1e10 || s.maximum[c] != -1e10)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string sep = "\n@@@\n";
  const size_t at = text.find(sep);
  const std::string main = Dir() + "/m.tdx", meas = Dir() + "/b.tdx";
  if (at == std::string::npos) {
    Write(main, data, size);
    unlink(meas.c_str());
  } else {
    Write(main, data, at + 1);
    Write(meas, data + at + sep.size(), size - at - sep.size());
  }
  const TevTire_Context context(&FuzzDropMessage);
  try {
    st_MeasData d;
    ReadMeasMain(main, d);
    Check(d.xForce);
    Check(d.yForce);
    PrepareMeasData(d.xForce);
    PrepareMeasData(d.yForce);
  } catch (const st_Exit &e) {
    if (e.status != 1) abort();
  }
  return 0;
}
