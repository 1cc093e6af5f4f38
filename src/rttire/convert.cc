#include "rolbench/rttire/convert.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <utility>

#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/path.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/maps/maps.h"
#include "rolbench_version.h"
#include "rolbench/rttire/rttire.h"

namespace {

constexpr double kFyZeroTolerance = 1.0;   // remaining side force at which the alpha correction stops, N
constexpr double kVyGain = 0.0001;         // lateral-velocity correction per newton of side force, m/(s·N)
constexpr int kMaxCorrections = 10000;     // alpha-correction steps before giving up
constexpr size_t kCreateArgsMax = 1023;    // longest CreateArgs line
constexpr size_t kDateMax = 80;            // longest date text of the FileCreator line

enum Pass { P_Lateral = 0, P_Driving = 1, P_Braking = 2, P_Aligning = 3, P_Count = 4 };
const char *const kPassNames[P_Count] = {"lateral force", "driving force", "braking force", "aligning torque"};

// Fx, Fy, Fz (N) and Tx, Ty, Tz (N·m) of the last evaluation; they seed the next one.
struct State {
  double v[6];
  double &Fx() { return v[0]; }
  double &Fy() { return v[1]; }
  double &Fz() { return v[2]; }
  double &Tz() { return v[5]; }
};

// Result of one steady-state evaluation besides the state itself.
struct Settled {
  double before[6];  // results of the evaluation before the last
  double alphaOut;   // slip angle the model reported, rad
};

class Converter {
 public:
  Converter(ConvertSettings *cs, TireSlot *slot) : cs_(cs), slot_(slot) {}

  // Runs the passes; false as soon as the model reported an error.
  bool Scan();
  void BuildParameterSet(tInfo *out);
  void NegateLateral();
  std::unique_ptr<Mapping> grid[P_Count];
  ConvertResult result;

 private:
  bool Steady(double vy, double vRot, double camber, State *st, Settled *res);
  bool ZeroForces(int pass, double load, State *st);
  bool ScanLoad(int pass, int iLoad, double camber, State *st);

  ConvertSettings *cs_;
  TireSlot *slot_;
  double Fx0_ = 0, Fy0_ = 0, Tz0_ = 0;  // zero-slip offsets of the current load, N and N·m
  double vyCorr_ = 0;                   // lateral-velocity offset of the alpha correction, m/s
};

bool Converter::Steady(double vy, double vRot, double camber, State *st, Settled *res) {
  RigState rs{};
  std::copy(st->v, st->v + 3, rs.Frc);
  std::copy(st->v + 3, st->v + 6, rs.Trq);
  RigSettled settled;
  const int rc = Rig_SteadyState(slot_, RigInput{cs_->vScan, vy, vRot, camber, cs_->muRoad}, &rs, kConvertTolerance,
                                 cs_->nErrorStart, cs_->SimTime, &settled);
  std::copy(rs.Frc, rs.Frc + 3, st->v);
  std::copy(rs.Trq, rs.Trq + 3, st->v + 3);
  res->alphaOut = rs.alpha;
  std::copy(settled.Frc, settled.Frc + 3, res->before);
  std::copy(settled.Trq, settled.Trq + 3, res->before + 3);
  return rc == 0;
}

bool Converter::ZeroForces(int pass, double load, State *st) {
  Settled res{};
  if (cs_->AlphaCorr == 0) {
    *st = State{{0, 0, load, 0, 0, 0}};
    if (!Steady(0, cs_->vScan, 0, st, &res)) return false;
    Fx0_ = cs_->OffCorrFx ? st->Fx() : 0;
    Fy0_ = cs_->OffCorrFy ? st->Fy() : 0;
    Tz0_ = cs_->OffCorrTz ? st->Tz() : 0;
    if (cs_->verbose) {
      Log_Message(
          "Zero forces (Fz=%8.2fN, alpha=%+6.2fdeg):   Fx=%+8.2fN->%+8.2fN  Fy=%+8.3fN->%+8.2fN  "
          "Tz=%+8.2fNm->%+8.2fNm\n",
          st->Fz(), res.alphaOut * kRadToDeg, res.before[0], st->Fx(), res.before[1], st->Fy(), res.before[5],
          st->Tz());
    }
    return true;
  }
  // With the alpha correction only the lateral and aligning passes look for zero forces.
  if (pass != P_Lateral && pass != P_Aligning) return true;
  int m = 0;
  *st = State{{0, 0, load, 0, 0, 0}};
  for (;;) {
    st->Fz() = load;
    if (!Steady(vyCorr_, cs_->vScan, 0, st, &res)) return false;
    Fx0_ = cs_->OffCorrFx ? st->Fx() : 0;
    Fy0_ = cs_->OffCorrFy ? st->Fy() : 0;
    Tz0_ = cs_->OffCorrTz ? st->Tz() : 0;
    if (std::fabs(st->Fy()) < kFyZeroTolerance) break;
    vyCorr_ += st->Fy() * kVyGain;
    if (++m >= kMaxCorrections) break;
  }
  st->Fx() -= Fx0_;
  st->Fy() -= Fy0_;
  st->Tz() -= Tz0_;
  if (m >= kMaxCorrections) {
    Log_Warning(EC_General, "Can't correct zero side forces. Fy(Fz=%8.2fN, alpha=%8.4fdeg) = %8.3fN (%d/%d/%d)",
                st->Fz(), res.alphaOut * kRadToDeg, st->Fy(), pass, m, kMaxCorrections);
  }
  if (cs_->verbose) {
    Log_Message(
        "Zero forces (Fz=%8.2fN, alpha=%+6.4fdeg):   Fx=%+8.2fN->%+8.2fN  Fy=%+8.3fN->%+8.2fN  "
        "Tz=%+8.2fN->%+8.2fN\n",
        st->Fz(), res.alphaOut * kRadToDeg, res.before[0], st->Fx(), res.before[1], st->Fy(), res.before[5],
        st->Tz());
  }
  return true;
}

bool Converter::ScanLoad(int pass, int iLoad, double camber, State *st) {
  Mapping *g = grid[pass].get();
  st->Fx() = st->Fy() = st->v[3] = st->v[4] = st->Tz() = 0;
  const bool longitudinal = pass == P_Driving || pass == P_Braking;
  const ConvertAxis &axis = longitudinal ? cs_->Slip : cs_->Alpha;
  double start = axis.min;
  double end = axis.max;
  if (pass == P_Driving) start = 0;
  if (pass == P_Braking) end = 0;
  const double step = (end - start) / std::max(1, Rig_Count(axis.n - 1));
  for (int j = 0; j < axis.n && j < INT_MAX; ++j) {
    const double x = start + j * step;
    Mapping_SetX2(g, j, static_cast<float>(x));
    Settled res{};
    double value;
    if (longitudinal) {
      if (!Steady(vyCorr_, (1 + x) * cs_->vScan, camber, st, &res)) return false;
      value = st->Fx() - Fx0_;
    } else {
      const double vy = (x == 0 ? 0 : std::tan(x) * cs_->vScan) + vyCorr_;
      if (!Steady(vy, cs_->vScan, camber, st, &res)) return false;
      value = pass == P_Lateral ? st->Fy() - Fy0_ : st->Tz() - Tz0_;
    }
    // The table holds single precision: a value beyond its range is as unusable as a NaN.
    const float stored = static_cast<float>(value);
    if (!std::isfinite(stored)) {
      Log_Error(EC_General,
                "Tire gives a %s of %g at FLoad = %g N, %s = %g%s, which the table cannot hold; nothing is written",
                kPassNames[pass], value, st->Fz(), longitudinal ? "Slip" : "Alpha", longitudinal ? x : x * kRadToDeg,
                longitudinal ? "" : " deg");
      return false;
    }
    Mapping_Set(g, iLoad, j, 0, stored);
    st->Fx() -= Fx0_;
    st->Fy() -= Fy0_;
    st->Tz() -= Tz0_;
  }
  return true;
}

// The loops compare with the counts as doubles, so a fractional count runs one
// point more than the truncated count the grid was made with; the grid drops it.
bool Converter::Scan() {
  const double dFz = (cs_->FLoad.max - cs_->FLoad.min) / std::max(1, Rig_Count(cs_->FLoad.n - 1));
  const double dCamber = (cs_->Camber.max - cs_->Camber.min) / std::max(1, Rig_Count(cs_->Camber.n - 1));
  for (int pass = 0; pass < P_Count; ++pass) {
    for (int ic = 0; ic < cs_->Camber.n && ic < INT_MAX; ++ic) {
      const double camber = cs_->Camber.min + ic * dCamber;
      for (int il = 0; il < cs_->FLoad.n && il < INT_MAX; ++il) {
        const double load = cs_->FLoad.min + il * dFz;
        Mapping_SetX1(grid[pass].get(), il, static_cast<float>(load));
        Fx0_ = Fy0_ = Tz0_ = 0;
        vyCorr_ = 0;
        State st{{0, 0, load, 0, 0, 0}};
        if (!ZeroForces(pass, load, &st)) return false;
        std::vector<double> &offset = result.offset[pass];
        offset.resize(std::max(offset.size(), static_cast<size_t>(il) + 1));
        offset[il] = pass == P_Lateral ? Fy0_ : pass == P_Aligning ? Tz0_ : Fx0_;
        result.tableCamber = camber;
        if (!ScanLoad(pass, il, camber, &st)) return false;
      }
    }
  }
  return true;
}

void Converter::NegateLateral() {
  for (float &v : grid[P_Lateral]->data) v = -v;
}

// The login name of the user running the program, or "unknown".
std::string UserName() {
  const passwd *pw = getpwuid(geteuid());
  if (pw == nullptr || pw->pw_name == nullptr || pw->pw_name[0] == '\0') return "unknown";
  return pw->pw_name;
}

bool IsDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void AddLine(tInfo *out, const std::string &text) { Info_AddComment(out, nullptr, text.c_str()); }

void Converter::BuildParameterSet(tInfo *out) {
  Info_SetString(out, "FileIdent", "Veltrane-Tire-RTTire 3");
  Info_MoveKey(out, nullptr, "FileIdent");

  char date[kDateMax + 1] = "";
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) != nullptr) strftime(date, sizeof date, "%Y-%m-%d, %T", &local);
  AddLine(out, std::string("FileCreator = rolbench v") + ROLBENCH_VERSION + ", " + date + " by " + UserName());

  std::string args = "CreateArgs = ";
  for (size_t i = 1; i < cs_->Args.size() && args.size() < kCreateArgsMax; ++i) args += cs_->Args[i] + " ";
  if (args.size() > kCreateArgsMax) args.resize(kCreateArgsMax);
  AddLine(out, args);
  AddLine(out, "");

  std::vector<std::string> descr = cs_->DescrLines;
  std::vector<std::string> source;
  if (cs_->InInf != nullptr && Info_GetText(cs_->InInf, "Description", &source) == 0) {
    descr.insert(descr.end(), source.begin(), source.end());
  }
  descr.push_back(Log_Format("Based on '%s'", Path_BaseName(Path_ToSlash(cs_->InFName)).c_str()));
  descr.push_back("");
  descr.push_back(Log_Format("#   Load:     %3d points [ %g N  to  %g N ]", Rig_Count(cs_->FLoad.n), cs_->FLoad.min,
                         cs_->FLoad.max));
  descr.push_back(
      Log_Format("#   Slip:     %3d points [ %g   to  %g ]", Rig_Count(cs_->Slip.n), cs_->Slip.min, cs_->Slip.max));
  descr.push_back(Log_Format("#   Alpha:    %3d points [ %g deg  to  %g deg ]", Rig_Count(cs_->Alpha.n),
                         cs_->Alpha.min * kRadToDeg, cs_->Alpha.max * kRadToDeg));
  Info_SetText(out, "Description", descr);

  AddLine(out, "");
  Info_SetString(out, "Side", "left");
  InfoKey_SetStrF(out, "muRoad", "%g", cs_->muRoad);
  AddLine(out, "");
  InfoKey_SetStrF(out, "Radial.Stiffness", "%g", cs_->RadialStiffness);
  InfoKey_SetStrF(out, "Radial.Damping", "%g", cs_->RadialDamping);
  AddLine(out, "");
  InfoKey_SetStrF(out, "KinRollRadius", "%g", cs_->KinRollRadius);
  InfoKey_SetStrF(out, "NomRadius", "%g", cs_->NomRadius);
  InfoKey_SetStrF(out, "NomWidth", "%g", cs_->NomWidth);
  InfoKey_SetStrF(out, "AspectRatio", "%g", cs_->AspectRatio);
  AddLine(out, "");
  InfoKey_SetStrF(out, "FLoadMax", "%.0f", cs_->FLoadMax);
  AddLine(out, "");
  InfoKey_SetStrF(out, "LongFrc.Length", "%g", cs_->LongFrcLength);
  InfoKey_SetStrF(out, "SideFrc.Length", "%g", cs_->SideFrcLength);
  InfoKey_SetStrF(out, "AlignTrq.Length", "%g", cs_->AlignTrqLength);
  AddLine(out, "");
  InfoKey_SetStrF(out, "StandStill.cLong", "%g", cs_->StandStillCLong);
  InfoKey_SetStrF(out, "StandStill.cSide", "%g", cs_->StandStillCSide);
  InfoKey_SetStrF(out, "StandStill.cAlign", "%g", cs_->StandStillCAlign);
  AddLine(out, "");
  AddLine(out, "");

  if (const char *word = TireCommon_RollResistWord(cs_->RollResistKind)) {
    Info_SetString(out, "RollResist.Kind", word);
    InfoKey_SetStrF(out, "RollResist.Factor", "%g", cs_->RollResistFactor);
  } else {
    Info_SetString(out, "RollResist.Kind", "");
    Info_SetString(out, "RollResist.FVelocity", "");
  }
  AddLine(out, "");
}

// Clamps an axis: a count below 2 becomes a single point.
void ClampAxis(ConvertAxis *a, bool keepMax) {
  if (Rig_Count(a->n - 1) < 1) {
    a->n = 1;
    if (keepMax) {
      a->min = a->max;
    } else {
      a->min = a->max = 0;
    }
  }
}

// Where the table file goes and what BinFName says about it.
struct BinNames {
  std::string path;      // file to write
  std::string binFName;  // value of BinFName, relative to the parameter file's directory
};

BinNames BinaryNames(const ConvertSettings &cs) {
  const std::string outDir = Path_FolderPrefix(cs.OutFName);
  if (!cs.BinFName) {
    const std::string file = cs.OutFName.substr(outDir.size()) + ".bin";
    if (IsDirectory(outDir + "Mapping")) return {outDir + "Mapping/" + file, "Mapping/" + file};
    return {outDir + file, file};
  }
  // The table tire looks for BinFName in the parameter file's folder.
  const std::string &given = *cs.BinFName;
  return {given, Path_RelativeTo(given, outDir)};
}

bool WriteTables(std::ostream &out, const std::unique_ptr<LinMap2D> (&tables)[P_Count]) {
  uint8_t present[RTT_nSlots] = {0, 1, 1, 1, 1};
  // The table file is written little-endian whatever the machine.
  if (!RTTire_WriteBinHeader(out, RTT_KindLinear, present, ByteOrder::Little)) return false;
  // The passes run in slot order, so their tables are written as they come.
  for (int pass = 0; pass < P_Count; ++pass) {
    if (!LinMap2D_WriteRecord(out, *tables[pass], ByteOrder::Little)) return false;
  }
  return true;
}

}  // namespace

void Convert_ClampAxes(ConvertSettings *cs) {
  ClampAxis(&cs->FLoad, true);
  ClampAxis(&cs->Slip, false);
  ClampAxis(&cs->Alpha, false);
  ClampAxis(&cs->Camber, false);
}

ConvertResult ConvertToRTTire(ConvertSettings *cs, TireSlot *slot) {
  if (Log_ErrorCount() != cs->nErrorStart) return {};
  // No output may replace a file the run read, nor the other output; a target
  // that cannot become a regular file is refused before the long scan.
  const BinNames names = BinaryNames(*cs);
  std::vector<std::string> outputs{names.path, cs->OutFName};
  outputs.insert(outputs.end(), cs->MoreOutputs.begin(), cs->MoreOutputs.end());
  const std::string clash = File_CheckOutputs(outputs);
  if (!clash.empty()) {
    Log_Error(EC_General, "%s; nothing is written", clash.c_str());
    return {};
  }
  for (const std::string &target : {names.path, cs->OutFName}) {
    const std::string refused = File_CheckTarget(target);
    if (!refused.empty()) {
      Log_Error(EC_General, "Can't create tire file '%s': %s", target.c_str(), refused.c_str());
      return {};
    }
  }
  Log_Message("Scanning tire ...\n");

  Converter conv(cs, slot);
  const int nLoad = Rig_Count(cs->FLoad.n), nSlip = Rig_Count(cs->Slip.n), nAlpha = Rig_Count(cs->Alpha.n);
  conv.grid[P_Lateral] = Mapping_Create(nLoad, nAlpha, 1);
  conv.grid[P_Driving] = Mapping_Create(nLoad, nSlip, 1);
  conv.grid[P_Braking] = Mapping_Create(nLoad, nSlip, 1);
  conv.grid[P_Aligning] = Mapping_Create(nLoad, nAlpha, 1);
  for (const auto &g : conv.grid) {
    if (g == nullptr) {
      Log_Error(EC_General, "Can't generate linear mapping for RTTire");
      return {};
    }
  }
  Convert_ClampAxes(cs);
  const int nCamber = Rig_Count(cs->Camber.n);
  if (nCamber >= 2) {
    // Every camber's pass writes the same cells, so the last one stays.
    const double dCamber = (cs->Camber.max - cs->Camber.min) / (nCamber - 1);
    const double held = cs->Camber.min + (std::ceil(cs->Camber.n) - 1) * dCamber;
    Log_Warning(EC_General, "The table tire has no camber axis: its tables hold camber %g deg, the last of %d cambers",
                held * kRadToDeg, nCamber);
  }

  if (!conv.Scan()) return {};

  Log_Message("Build up tire parameters\n");
  std::unique_ptr<tInfo, void (*)(tInfo *)> own(nullptr, Info_Destroy);
  tInfo *out = cs->OutInf;
  if (out == nullptr) {
    own.reset(Info_Create());
    out = own.get();
  }
  conv.BuildParameterSet(out);
  conv.NegateLateral();

  std::unique_ptr<LinMap2D> tables[P_Count];
  for (int pass = 0; pass < P_Count; ++pass) {
    tables[pass] = LinMap2D_FromMapping(*conv.grid[pass], true, true);
    if (tables[pass] == nullptr) {
      Log_Error(EC_General, "Can't generate linear mapping for RTTire");
      return {};
    }
  }

  // Both files are complete beside their targets before either replaces anything.
  Log_Message("Writing tire mapping '%s'\n", names.path.c_str());
  StagedFile bin, par;
  std::string error;
  std::ostringstream data;
  const bool built = WriteTables(data, tables);
  if (!built) error = std::strerror(ENOMEM);
  if (!built || !bin.Open(names.path, &error) || !bin.Write(data.str(), &error) || !bin.Finish(&error)) {
    Log_Error(EC_General, "Can't create tire file '%s': %s", names.path.c_str(), error.c_str());
    return {};
  }
  Info_SetString(out, "BinFName", names.binFName.c_str());
  AddLine(out, "");

  Log_Message("Writing tire '%s'\n", cs->OutFName.c_str());
  if (!par.Open(cs->OutFName, &error) || !par.Write(Info_Render(out), &error) || !par.Finish(&error) ||
      !StagedFile_Commit({&bin, &par}, &error)) {
    Log_Error(EC_General, "Can't create tire file '%s': %s", cs->OutFName.c_str(), error.c_str());
    return {};
  }
  conv.result.written = true;
  return std::move(conv.result);
}
