#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rolbench/fidelity/fidelity.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"

namespace {

// Both tires at every check point, one row each, in the column layout of the scans.
bool WriteScan(const FidelityResult &r, const std::string &path) {
  errno = 0;
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr) {
    Log_Error(EC_General, "Can't open file '%s' for writing: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  fputs("#Name    Quantity Camber FLoad X       First  Second Diff\n", fp);
  fputs("#Unit    -        deg    N     deg|-   N|Nm   N|Nm   N|Nm\n", fp);
  fprintf(fp, "# First = '%s'\n# Second = '%s'\n", r.ref.firstName.c_str(), r.ref.secondName.c_str());
  for (int ch = 0; ch < FID_Count; ++ch) {
    for (const FidelityCurve &c : r.curves[ch]) {
      for (size_t i = 0; i < c.x.size(); ++i) {
        const double x = Fidelity_OverAngle(ch) ? c.x[i] * kRadToDeg : c.x[i];
        fprintf(fp, "%-16s %8.2f\t%9.2f\t%9.4f\t%10.3f\t%10.3f\t%10.4f\n", Fidelity_Key(ch), c.camber * kRadToDeg,
                c.load, x, c.first[i], c.second[i], c.second[i] - c.first[i]);
      }
    }
    fputs("\n", fp);
  }
  const bool ok = fclose(fp) == 0;
  if (!ok) Log_Error(EC_General, "Can't write file '%s'", path.c_str());
  return ok;
}

}  // namespace

bool Fidelity_Compare(const FidelityReference &ref, TireSlot *first, const std::string &secondFile, double *simTime,
                      long nErrorRef, const std::string &reportPath, const std::string &scanPath) {
  Log_Message("Initialize tire '%s'\n", secondFile.c_str());
  TireSlot second{};
  bool ok = false;
  if (Tire_New(&second, secondFile.c_str(), 0, TS_Left) != 0) {
    Log_Error(EC_General, "Can't initialize tire model from file '%s'", secondFile.c_str());
  } else {
    FidelityResult r;
    ok = Fidelity_Check(ref, first, &second, simTime, nErrorRef, &r);
    if (ok) {
      Fidelity_Log(r);
      if (!reportPath.empty()) ok = Fidelity_WriteReport(r, reportPath) && ok;
      if (!scanPath.empty()) ok = WriteScan(r, scanPath) && ok;
    }
  }
  Tire_Delete(&second);
  return ok;
}
