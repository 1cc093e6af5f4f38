#include <cmath>
#include <cstdio>
#include <string>

#include "rolbench/app/rig.h"
#include "rolbench/app/settings.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/path.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "scan_names.h"

RigPoint Rig;

namespace {

// Settling tolerances of the scans and the timing point.
constexpr RigTolerance kScanTolerance{0.5, 0.02};

// The grid files of several loads or cambers carry a leading "_" before the
// base name. It goes in front of the base name's file part, so that a base
// name with a folder ("out/lin") writes into that folder ("out/_lin...")
// instead of into a folder "_out" that does not exist.
std::string GridPrefix(const std::string &base) { return Path_FolderPrefix(base) + "_" + Path_BaseName(base); }

// One grid axis after preparation: point k is min + k * step while k < count.
struct Axis {
  double count;
  double min;
  double step;
};

Axis MakeAxis(double count, double min, double max) {
  const int intervals = Rig_Count(count - 1);
  return Axis{count, min, (max - min) / (intervals > 1 ? intervals : 1)};
}

// Reduces an axis with fewer than two points to a single point at value.
void SinglePoint(UtilValue &n, UtilValue &min, UtilValue &max, double value) {
  if (Rig_Count(n.value - 1) < 1) {
    n.value = 1;
    min.value = max.value = value;
  }
}

// A scan output: a file, or standard output when the name is empty.
// Standard output is never closed. A file that cannot be created is reported
// and ends the scan (Ok() is false): its rows have nowhere to go.
// With -csv the file is CSV: one header line of names with their units, then
// the rows, without the blank lines between blocks. *written counts the files
// created.
class ScanFile {
 public:
  ScanFile(const std::string &name, int *written) {
    if (!name.empty()) {
      // A scan file may replace no file the run read; a FIFO would block the run.
      if (const std::string clash = File_CheckOutputs({name}); !clash.empty()) {
        Log_Error(EC_General, "%s", clash.c_str());
        return;
      }
      if (const std::string refused = File_CheckTarget(name); !refused.empty()) {
        Log_Error(EC_General, "Can't open file '%s' for writing (%s)\n", name.c_str(), refused.c_str());
        return;
      }
      fp_ = fopen(name.c_str(), "w");
      if (fp_ == nullptr) {
        Log_Error(EC_General, "Can't open file '%s' for writing\n", name.c_str());
        return;
      }
      ++*written;
    }
    ok_ = true;
    if (Util.verbose) Log_Message("scan output file: '%s'\n", name.empty() ? "stdout" : name.c_str());
  }
  ~ScanFile() {
    if (fp_ != nullptr) fclose(fp_);
  }
  ScanFile(const ScanFile &) = delete;
  ScanFile &operator=(const ScanFile &) = delete;

  bool Ok() const { return ok_; }
  FILE *Out() const { return fp_ != nullptr ? fp_ : stdout; }

  void Header(const char *x1, const UtilValue &n1, const UtilValue &min1, const UtilValue &max1, const char *x2,
              const UtilValue &n2, const UtilValue &min2, const UtilValue &max2) const {
    FILE *out = Out();
    if (Util.csv) {
      fputs("ixCamber,ixFLoad,ixSlip,ixAlpha,Camber[deg],FLoad[N],Slip[-],Alpha[deg],SlipOut[-],AlphaOut[deg],"
            "Fx[N],Fy[N],Tz[Nm],vRot[m/s],vx[m/s],vy[m/s]\n",
            out);
      return;
    }
    fputs("#Name    ixCamber ixFLoad ixSlip ixAlpha  Camber FLoad Slip Alpha   SlipOut AlphaOut Fx Fy Tz  vRot  vx   vy\n",
          out);
    fputs("#Unit    -        -       -      -        deg    N     -    deg     -       deg      N  N  Nm  m/s   m/s  m/s\n",
          out);
    fprintf(out, "# TireFName = '%s'\n", Util.InFNameOrig.c_str());
    fprintf(out, "# x1Quant =  '%s'\t%d\t%f\t%f\n", x1, Rig_Count(n1.value), min1.value, max1.value);
    fprintf(out, "# x2Quant =  '%s'\t%d\t%f\t%f\n", x2, Rig_Count(n2.value), min2.value, max2.value);
  }

  void Row() const {
    const RigPoint &r = Rig;
    // The CSV rows carry the decimals of the column text.
    if (Util.csv) {
      fprintf(Out(), "%d,%d,%d,%d,%.2f,%.3f,%.4f,%.2f,%.3f,%.4f,%.3f,%.3f,%.4f,%.4f,%.4f,%.4f\n", r.ixCamber,
              r.ixFLoad, r.ixSlip, r.ixAlpha, r.camber * kRadToDeg, r.Frc[2], r.slip, r.alpha * kRadToDeg,
              r.SlipOut, r.AlphaOut * kRadToDeg, r.Frc[0], r.Frc[1], r.Trq[2], r.vRot, r.vx, r.vy);
      return;
    }
    fprintf(Out(),
            "%4d %4d %4d %4d %8.2f\t%5.3f\t%9.4f\t%8.2f\t%5.3f\t%9.4f\t%8.3f\t%8.3f\t%8.4f\t%8.4f\t%8.4f\t%8.4f\n",
            r.ixCamber, r.ixFLoad, r.ixSlip, r.ixAlpha, r.camber * kRadToDeg, r.Frc[2], r.slip, r.alpha * kRadToDeg,
            r.SlipOut, r.AlphaOut * kRadToDeg, r.Frc[0], r.Frc[1], r.Trq[2], r.vRot, r.vx, r.vy);
  }

  // Ends a block of rows (one slip angle of the grid) with a blank line.
  void BlockEnd() const {
    if (!Util.csv) fputs("\n", Out());
  }

 private:
  FILE *fp_ = nullptr;
  bool ok_ = false;
};

// Scan state shared by the sweeps of one Scan_Run.
struct ScanGrid {
  Axis camber;
  Axis load;
  Axis alpha;
  double speed;
  std::string base;  // the -of name, else the input name as given
  long nErrorRef;    // error count the tire must leave unchanged
  ScanNameDecimals decimals;  // of the load and camber in the file names
  const char *ext;            // file-name ending: ".dat", or ".csv" with -csv
  int written;                // scan files created so far
};

// Sets the slip angle inputs of the rig; tan(-0) would print as -0.
void SetAlpha(double alpha, double speed) {
  Rig.alpha = alpha;
  Rig.vx = speed;
  Rig.vy = alpha == 0.0 ? 0.0 : std::tan(alpha) * Rig.vx;
}

// Settles the rig at its inputs; false when the tire reported an error.
bool Settle(ScanGrid &g) { return Rig_SteadyState(g.nErrorRef) == 0; }

enum Sweep { SW_Lat = 0, SW_LongAcc = 1, SW_LongBrake = 2, SW_Trq = 3 };

// One sweep of the two-dimensional scan over every camber and load; false
// when the tire reported an error.
bool Sweep2D(ScanGrid &g, int sweep) {
  static const char *const names[] = {"_FLat_", "_FLongAcc_", "_FLongBrake_", "_Trq_"};
  const UtilSettings &s = Settings;
  const bool slipSweep = sweep == SW_LongAcc || sweep == SW_LongBrake;

  for (long ic = 0; ic < g.camber.count; ic++) {
    Rig.ixCamber = static_cast<int>(ic);
    Rig.camber = g.camber.min + ic * g.camber.step;
    Rig.slip = 0;
    Rig.alpha = 0;
    Rig.ixFLoad = Rig.ixSlip = Rig.ixAlpha = 0;

    for (long il = 0; il < g.load.count; il++) {
      Rig.ixFLoad = static_cast<int>(il);
      Rig.Frc[2] = g.load.min + il * g.load.step;
      Rig.vx = g.speed;
      Rig.vy = 0;
      // The zero point; vRot keeps what the previous point left.
      if (!Settle(g)) return false;

      ScanFile file(g.base + names[sweep] + ScanNames_LoadCamber(Rig.Frc[2], Rig.camber, g.decimals) + g.ext,
                    &g.written);
      if (!file.Ok()) return false;
      if (slipSweep) {
        file.Header("FLoad", s.nFLoad, s.FLoadMin, s.GridFLoadMax, "Slip", s.nSlip, s.SlipMin, s.SlipMax);
        const double start = sweep == SW_LongAcc ? 0.0 : s.SlipMin.value;
        const double end = sweep == SW_LongAcc ? s.SlipMax.value : 0.0;
        const Axis slip = MakeAxis(s.nSlip.value, start, end);
        Rig.slip = 0;
        Rig.vRot = g.speed;
        Rig.vx = g.speed;
        Rig.vy = 0;
        Rig.alpha = 0;
        for (long j = 0; j < slip.count; j++) {
          Rig.ixSlip = static_cast<int>(j);
          Rig.slip = slip.min + j * slip.step;
          Rig.vRot = (1 + Rig.slip) * g.speed;
          if (!Settle(g)) return false;
          file.Row();
        }
      } else {
        file.Header("FLoad", s.nFLoad, s.FLoadMin, s.GridFLoadMax, "Alpha", s.nAlpha, s.AlphaMin, s.AlphaMax);
        Rig.slip = 0;
        Rig.alpha = 0;
        Rig.vRot = g.speed;
        Rig.vy = 0;
        for (long ia = 0; ia < g.alpha.count; ia++) {
          Rig.ixAlpha = static_cast<int>(ia);
          SetAlpha(g.alpha.min + ia * g.alpha.step, g.speed);
          if (!Settle(g)) return false;
          file.Row();
        }
      }
    }
  }
  return true;
}

// The name of the grid file whose load and camber part is given.
std::string GridFileName(const ScanGrid &g, const std::string &loadCamber) {
  const UtilSettings &s = Settings;
  const bool several = s.nCamber.value > 1 || s.nFLoad.value > 1;
  // Without -of the base is the input name, and the names get ".dat" even when
  // the input already ends in it: a single file would overwrite the input.
  const std::string suffix = Util.ScanOutFName ? "" : g.ext;
  return several ? GridPrefix(g.base) + "_Grid_" + loadCamber + suffix : g.base + suffix;
}

// The three-dimensional scan: one file per camber and load, one block of
// slips per slip angle.
void ScanGrid3D(ScanGrid &g) {
  const UtilSettings &s = Settings;
  const Axis slip = MakeAxis(s.nSlip.value, s.SlipMin.value, s.SlipMax.value);

  for (long ic = 0; ic < g.camber.count; ic++) {
    Rig.ixCamber = static_cast<int>(ic);
    Rig.camber = g.camber.min + ic * g.camber.step;
    Rig.slip = 0;
    Rig.alpha = 0;

    for (long il = 0; il < g.load.count; il++) {
      Rig.ixFLoad = static_cast<int>(il);
      Rig.vy = 0;
      Rig.Frc[2] = g.load.min + il * g.load.step;
      Rig.vx = g.speed;
      Rig.vRot = (1 + Rig.slip) * g.speed;
      if (!Settle(g)) return;

      ScanFile file(GridFileName(g, ScanNames_LoadCamber(Rig.Frc[2], Rig.camber, g.decimals)), &g.written);
      if (!file.Ok()) return;
      file.Header("Alpha", s.nAlpha, s.AlphaMin, s.AlphaMax, "Slip", s.nSlip, s.SlipMin, s.SlipMax);
      for (long ia = 0; ia < g.alpha.count; ia++) {
        Rig.ixAlpha = static_cast<int>(ia);
        SetAlpha(g.alpha.min + ia * g.alpha.step, g.speed);
        for (long is = 0; is < slip.count; is++) {
          Rig.ixSlip = static_cast<int>(is);
          Rig.slip = slip.min + is * slip.step;
          Rig.vRot = (1 + Rig.slip) * g.speed;
          if (!Settle(g)) return;
          file.Row();
        }
        file.BlockEnd();
      }
    }
  }
}

}  // namespace

namespace {

RigInput Inputs() { return RigInput{Rig.vx, Rig.vy, Rig.vRot, Rig.camber, Rig.muRoad}; }

RigState State() {
  RigState st{};
  std::copy(Rig.Frc, Rig.Frc + 3, st.Frc);
  std::copy(Rig.Trq, Rig.Trq + 3, st.Trq);
  st.slip = Rig.SlipOut;
  st.alpha = Rig.AlphaOut;
  return st;
}

void Keep(const RigState &st) {
  std::copy(st.Frc, st.Frc + 3, Rig.Frc);
  std::copy(st.Trq, st.Trq + 3, Rig.Trq);
  Rig.SlipOut = st.slip;
  Rig.AlphaOut = st.alpha;
}

}  // namespace

int Rig_Evaluate() {
  RigState st = State();
  const int rc = Rig_Step(&Util.Tire, Inputs(), &st, &Util.SimTime);
  Keep(st);
  return rc;
}

int Rig_SteadyState(long nErrorRef) {
  RigState st = State();
  const int rc = ::Rig_SteadyState(&Util.Tire, Inputs(), &st, kScanTolerance, nErrorRef, &Util.SimTime, nullptr);
  Keep(st);
  return rc;
}

void Scan_Run() {
  UtilSettings &s = Settings;

  if (Rig_Count(s.nFLoad.value - 1) < 1) {
    s.nFLoad.value = 1;
    s.FLoadMin.value = s.GridFLoadMax.value;
  }
  SinglePoint(s.nSlip, s.SlipMin, s.SlipMax, 0);
  SinglePoint(s.nAlpha, s.AlphaMin, s.AlphaMax, 0);
  SinglePoint(s.nCamber, s.CamberMin, s.CamberMax, 0);
  Rig.muRoad = s.muRoad.value;

  ScanGrid g{MakeAxis(s.nCamber.value, s.CamberMin.value, s.CamberMax.value),
             MakeAxis(s.nFLoad.value, s.FLoadMin.value, s.GridFLoadMax.value),
             MakeAxis(s.nAlpha.value, s.AlphaMin.value, s.AlphaMax.value),
             s.ScanSpeed,
             Util.ScanOutFName ? *Util.ScanOutFName : Util.InFNameOrig,
             Util.nErrorStart,
             {},
             Util.csv ? ".csv" : ".dat",
             0};
  g.decimals = ScanNames_Decimals(g.load.count, g.load.min, g.load.step, g.camber.count, g.camber.min, g.camber.step);

  if (Util.mode == UM_ScanGrid) {
    ScanGrid3D(g);
  } else {
    for (int sweep = SW_Lat; sweep <= SW_Trq; sweep++) {
      if (!Sweep2D(g, sweep)) break;
    }
  }
  // -v has named every file; without it one line tells how many and where.
  if (!Util.verbose) {
    const std::string pattern =
        Util.mode == UM_ScanGrid ? GridFileName(g, "Fz*_Camber*") : g.base + "_*_Fz*_Camber*" + g.ext;
    Log_Message("scan files written: %d, '%s'\n", g.written, pattern.c_str());
  }
}
