#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>

#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/path.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/log/progress.h"
#include "rolbench/run/run.h"
#include "scan_names.h"

namespace {

// The scan's test-rig point; what a step does not set keeps the value the
// previous step left.
struct ScanPoint {
  double muRoad;      // road friction handed to the tire, –
  double camber;      // camber input, rad
  double slip;        // wanted longitudinal slip (sets vRot), –
  double alpha;       // wanted slip angle (sets vy), rad
  RigState st;        // forces, torques, reported slip and slip angle; Frc[2] is the wheel load
  double vRot;        // circumferential tread speed, m/s
  double vx;          // longitudinal wheel speed over ground, m/s
  double vy;          // lateral wheel speed over ground, m/s
  int ixCamber;       // index of the current camber
  int ixFLoad;        // index of the current wheel load
  int ixSlip;         // index of the current slip
  int ixAlpha;        // index of the current slip angle
};

// How the scan's files are written.
struct ScanOutput {
  bool csv;                 // CSV with one header line instead of the column text
  bool verbose;             // name every file
  const std::string &tire;  // the tire file as the user named it
};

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

// Reduces an axis with fewer than two points to a single point: where min and
// max agree (Run_Complete puts a given first point there), else at 0.
void SinglePoint(RunAxis &a) {
  if (Rig_Count(a.n.value - 1) < 1) {
    a.n.value = 1;
    if (a.min.value != a.max.value) a.min.value = a.max.value = 0;
  }
}

// A scan output: a file, or standard output when the name is empty.
// A file is staged beside its target and replaces it only when closed, so an
// old file stays whole until the new one is; a file the scan leaves early
// (the tire reported an error) is closed as far as it got. A file that cannot
// be created or written is reported and ends the scan (Ok() is false): its
// rows have nowhere to go. With -csv the file is CSV: one header line of
// names with their units, then the rows, without the blank lines between
// blocks. *written counts the files in place.
class ScanFile {
 public:
  ScanFile(const std::string &name, const ScanOutput &o, int *written) : o_(o), name_(name), written_(written) {
    if (!name.empty()) {
      // A scan file may replace no file the run read; a FIFO would block the run.
      if (const std::string clash = File_CheckOutputs({name}); !clash.empty()) {
        Log_Error(EC_General, "%s", clash.c_str());
        return;
      }
      std::string error = File_CheckCreatable(name);
      if (!error.empty() || !file_.Open(name, &error)) {
        Log_Error(EC_General, "Can't open file '%s' for writing (%s)\n", name.c_str(), error.c_str());
        return;
      }
    }
    ok_ = true;
    if (o_.verbose) Log_Message("scan output file: '%s'\n", name.empty() ? "stdout" : name.c_str());
  }
  ~ScanFile() { Close(); }
  ScanFile(const ScanFile &) = delete;
  ScanFile &operator=(const ScanFile &) = delete;

  bool Ok() const { return ok_; }

  void Header(const char *x1, const RunAxis &a1, const char *x2, const RunAxis &a2) {
    if (o_.csv) {
      text_ += "ixCamber,ixFLoad,ixSlip,ixAlpha,Camber[deg],FLoad[N],Slip[-],Alpha[deg],SlipOut[-],AlphaOut[deg],"
               "Fx[N],Fy[N],Tz[Nm],vRot[m/s],vx[m/s],vy[m/s]\n";
      return;
    }
    text_ += "#Name    ixCamber ixFLoad ixSlip ixAlpha  Camber FLoad Slip Alpha   SlipOut AlphaOut Fx Fy Tz  vRot  vx   vy\n";
    text_ += "#Unit    -        -       -      -        deg    N     -    deg     -       deg      N  N  Nm  m/s   m/s  m/s\n";
    text_ += Log_Format("# TireFName = '%s'\n", o_.tire.c_str());
    text_ += Log_Format("# x1Quant =  '%s'\t%d\t%f\t%f\n", x1, Rig_Count(a1.n.value), a1.min.value, a1.max.value);
    text_ += Log_Format("# x2Quant =  '%s'\t%d\t%f\t%f\n", x2, Rig_Count(a2.n.value), a2.min.value, a2.max.value);
  }

  // Adds a row; false (reported) when the file could not take the rows before it.
  bool Row(const ScanPoint &r) {
    // The CSV rows carry the decimals of the column text.
    if (o_.csv) {
      text_ += Log_Format("%d,%d,%d,%d,%.2f,%.3f,%.4f,%.2f,%.3f,%.4f,%.3f,%.3f,%.4f,%.4f,%.4f,%.4f\n", r.ixCamber,
                          r.ixFLoad, r.ixSlip, r.ixAlpha, r.camber * kRadToDeg, r.st.Frc[2], r.slip,
                          r.alpha * kRadToDeg, r.st.slip, r.st.alpha * kRadToDeg, r.st.Frc[0], r.st.Frc[1],
                          r.st.Trq[2], r.vRot, r.vx, r.vy);
    } else {
      text_ += Log_Format(
          "%4d %4d %4d %4d %8.2f\t%5.3f\t%9.4f\t%8.2f\t%5.3f\t%9.4f\t%8.3f\t%8.3f\t%8.4f\t%8.4f\t%8.4f\t%8.4f\n",
          r.ixCamber, r.ixFLoad, r.ixSlip, r.ixAlpha, r.camber * kRadToDeg, r.st.Frc[2], r.slip, r.alpha * kRadToDeg,
          r.st.slip, r.st.alpha * kRadToDeg, r.st.Frc[0], r.st.Frc[1], r.st.Trq[2], r.vRot, r.vx, r.vy);
    }
    // Rows go out in pieces of this size: a grid file may be far larger than is worth holding.
    constexpr size_t kPiece = 1 << 20;
    return text_.size() < kPiece || Flush();
  }

  // Ends a block of rows (one slip angle of the grid) with a blank line.
  void BlockEnd() {
    if (!o_.csv) text_ += "\n";
  }

  // Writes what is left and puts the file in place; false after the error
  // naming the file. Later calls do nothing.
  bool Close() {
    if (!ok_ || closed_) return ok_;
    closed_ = true;
    if (!Flush()) return false;
    if (name_.empty()) return true;
    std::string error;
    if (!file_.Finish(&error)) return Failed(error);
    if (!StagedFile_Commit({&file_}, &error)) {
      // The message of the commit names the file.
      ok_ = false;
      Log_Error(EC_General, "%s", error.c_str());
      return false;
    }
    ++*written_;
    return true;
  }

 private:
  bool Flush() {
    if (!ok_) return false;
    std::string error;
    if (name_.empty()) {
      // Standard output is never closed, but a write to it that fails is as much an error.
      if (fwrite(text_.data(), 1, text_.size(), stdout) != text_.size() || fflush(stdout) != 0) {
        return Failed(std::strerror(errno));
      }
    } else if (!file_.Write(text_, &error)) {
      return Failed(error);
    }
    text_.clear();
    return true;
  }

  bool Failed(const std::string &error) {
    ok_ = false;
    Log_Error(EC_General, "Can't write file '%s': %s", name_.empty() ? "stdout" : name_.c_str(), error.c_str());
    return false;
  }

  const ScanOutput &o_;
  std::string name_;
  int *written_;
  StagedFile file_;
  std::string text_;  // rows not yet written
  bool ok_ = false;
  bool closed_ = false;
};

// Scan state shared by the sweeps of one Scan_Run.
struct ScanGrid {
  const RunValues &s;  // the settings, their axes reduced for the scan
  TireSlot *tire;
  Axis camber;
  Axis load;
  Axis alpha;
  double speed;
  std::string base;  // the -of name, else the input name as given
  bool named;        // base is the -of name
  ScanOutput out;
  ScanNameDecimals decimals;  // of the load and camber in the file names
  const char *ext;            // file-name ending: ".dat", or ".csv" with -csv
  int written;                // scan files in place so far
  ScanPoint pt;               // the rig
};

// Sets the slip angle inputs of the rig; tan(-0) would print as -0.
void SetAlpha(ScanPoint &pt, double alpha, double speed) {
  pt.alpha = alpha;
  pt.vx = speed;
  pt.vy = Rig_Input(speed, 0, alpha, 0, 0).vy;
}

// Settles the rig at its inputs; false when the tire reported an error.
bool Settle(ScanGrid &g) {
  const ScanPoint &p = g.pt;
  return Rig_SteadyState(g.tire, RigInput{p.vx, p.vy, p.vRot, p.camber, p.muRoad}, &g.pt.st, kScanTolerance,
                         Log_ErrorCount(), nullptr, nullptr) >= 0;
}

enum Sweep { SW_Lat = 0, SW_LongAcc = 1, SW_LongBrake = 2, SW_Trq = 3 };

// One sweep of the two-dimensional scan over every camber and load; false
// when the tire reported an error.
bool Sweep2D(ScanGrid &g, int sweep) {
  static const char *const names[] = {"_FLat_", "_FLongAcc_", "_FLongBrake_", "_Trq_"};
  const RunValues &s = g.s;
  ScanPoint &Rig = g.pt;
  const bool slipSweep = sweep == SW_LongAcc || sweep == SW_LongBrake;

  for (long ic = 0; ic < g.camber.count; ic++) {
    Rig.ixCamber = static_cast<int>(ic);
    Rig.camber = g.camber.min + ic * g.camber.step;
    Rig.slip = 0;
    Rig.alpha = 0;
    Rig.ixFLoad = Rig.ixSlip = Rig.ixAlpha = 0;

    for (long il = 0; il < g.load.count; il++) {
      Rig.ixFLoad = static_cast<int>(il);
      Rig.st.Frc[2] = g.load.min + il * g.load.step;
      Rig.vx = g.speed;
      Rig.vy = 0;
      // The zero point; vRot keeps what the previous point left.
      if (!Settle(g)) return false;

      ScanFile file(g.base + names[sweep] + ScanNames_LoadCamber(Rig.st.Frc[2], Rig.camber, g.decimals) + g.ext,
                    g.out, &g.written);
      if (!file.Ok()) return false;
      if (slipSweep) {
        file.Header("FLoad", s.FLoad, "Slip", s.Slip);
        const double start = sweep == SW_LongAcc ? 0.0 : s.Slip.min.value;
        const double end = sweep == SW_LongAcc ? s.Slip.max.value : 0.0;
        const Axis slip = MakeAxis(s.Slip.n.value, start, end);
        Rig.slip = 0;
        Rig.vRot = g.speed;
        Rig.vx = g.speed;
        Rig.vy = 0;
        Rig.alpha = 0;
        for (long j = 0; j < slip.count; j++) {
          Rig.ixSlip = static_cast<int>(j);
          Rig.slip = slip.min + j * slip.step;
          Rig.vRot = (1 + Rig.slip) * g.speed;
          if (!Settle(g) || !file.Row(Rig)) return false;
        }
      } else {
        file.Header("FLoad", s.FLoad, "Alpha", s.Alpha);
        Rig.slip = 0;
        Rig.alpha = 0;
        Rig.vRot = g.speed;
        Rig.vy = 0;
        for (long ia = 0; ia < g.alpha.count; ia++) {
          Rig.ixAlpha = static_cast<int>(ia);
          SetAlpha(Rig, g.alpha.min + ia * g.alpha.step, g.speed);
          if (!Settle(g) || !file.Row(Rig)) return false;
        }
      }
      if (!file.Close()) return false;
    }
  }
  return true;
}

// The name of the grid file whose load and camber part is given.
std::string GridFileName(const ScanGrid &g, const std::string &loadCamber) {
  const bool several = g.s.Camber.n.value > 1 || g.s.FLoad.n.value > 1;
  // Without -of the base is the input name, and the names get ".dat" even when
  // the input already ends in it: a single file would overwrite the input. A
  // CSV file is named so (".csv") whatever the -of name, unless it already is.
  const bool csvNamed = g.out.csv && g.base.size() >= 4 && g.base.compare(g.base.size() - 4, 4, ".csv") == 0;
  const std::string suffix = g.named ? (g.out.csv && !csvNamed ? g.ext : "") : g.ext;
  return several ? GridPrefix(g.base) + "_Grid_" + loadCamber + suffix : g.base + suffix;
}

// The three-dimensional scan: one file per camber and load, one block of
// slips per slip angle.
bool ScanGrid3D(ScanGrid &g) {
  const RunValues &s = g.s;
  ScanPoint &Rig = g.pt;
  const Axis slip = MakeAxis(s.Slip.n.value, s.Slip.min.value, s.Slip.max.value);
  Progress progress("Grid scan");
  const double files = static_cast<double>(g.camber.count * g.load.count);

  for (long ic = 0; ic < g.camber.count; ic++) {
    Rig.ixCamber = static_cast<int>(ic);
    Rig.camber = g.camber.min + ic * g.camber.step;
    Rig.slip = 0;
    Rig.alpha = 0;

    for (long il = 0; il < g.load.count; il++) {
      Rig.ixFLoad = static_cast<int>(il);
      Rig.vy = 0;
      Rig.st.Frc[2] = g.load.min + il * g.load.step;
      Rig.vx = g.speed;
      Rig.vRot = (1 + Rig.slip) * g.speed;
      if (!Settle(g)) return false;

      ScanFile file(GridFileName(g, ScanNames_LoadCamber(Rig.st.Frc[2], Rig.camber, g.decimals)), g.out, &g.written);
      if (!file.Ok()) return false;
      file.Header("Alpha", s.Alpha, "Slip", s.Slip);
      for (long ia = 0; ia < g.alpha.count; ia++) {
        Rig.ixAlpha = static_cast<int>(ia);
        SetAlpha(Rig, g.alpha.min + ia * g.alpha.step, g.speed);
        for (long is = 0; is < slip.count; is++) {
          Rig.ixSlip = static_cast<int>(is);
          Rig.slip = slip.min + is * slip.step;
          Rig.vRot = (1 + Rig.slip) * g.speed;
          if (!Settle(g) || !file.Row(Rig)) return false;
        }
        file.BlockEnd();
        progress.Update((static_cast<double>(ic * g.load.count + il) + static_cast<double>(ia + 1) / g.alpha.count) /
                        files);
      }
      if (!file.Close()) return false;
    }
  }
  return true;
}

}  // namespace

int Run_Scan(const RunParts &run) {
  const LogErrorMark mark;
  RunValues s = run.settings.values;
  if (Rig_Count(s.FLoad.n.value - 1) < 1) {
    s.FLoad.n.value = 1;
    s.FLoad.min.value = s.FLoad.max.value;
  }
  SinglePoint(s.Slip);
  SinglePoint(s.Alpha);
  SinglePoint(s.Camber);

  const RunRequest &r = run.request;
  ScanGrid g{s,
             &run.tire,
             MakeAxis(s.Camber.n.value, s.Camber.min.value, s.Camber.max.value),
             MakeAxis(s.FLoad.n.value, s.FLoad.min.value, s.FLoad.max.value),
             MakeAxis(s.Alpha.n.value, s.Alpha.min.value, s.Alpha.max.value),
             s.ScanSpeed,
             r.out ? *r.out : run.input.given(),
             r.out.has_value(),
             ScanOutput{r.csv, r.verbose, run.input.given()},
             {},
             r.csv ? ".csv" : ".dat",
             0,
             ScanPoint{}};
  g.pt.muRoad = s.muRoad.value;
  g.decimals = ScanNames_Decimals(g.load.count, g.load.min, g.load.step, g.camber.count, g.camber.min, g.camber.step);

  if (r.mode == RM_ScanGrid) {
    ScanGrid3D(g);
  } else {
    for (int sweep = SW_Lat; sweep <= SW_Trq; sweep++) {
      if (!Sweep2D(g, sweep)) break;
    }
  }
  // -v has named every file; without it one line tells how many and where.
  if (!r.verbose) {
    const std::string pattern =
        r.mode == RM_ScanGrid ? GridFileName(g, "Fz*_Camber*") : g.base + "_*_Fz*_Camber*" + g.ext;
    Log_Message("scan files written: %d, '%s'\n", g.written, pattern.c_str());
  }
  return mark.Moved() ? -1 : 0;
}
