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
#include "rolbench/framework/parallel.h"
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

// The values index grid, the offsets and kPassNames, and they also fix the order of the records in
// the table file. Reordering them changes the file.
enum Pass { P_Lateral = 0, P_Driving = 1, P_Braking = 2, P_Aligning = 3, P_Count = 4 };
const char *const kPassNames[P_Count] = {"lateral force", "driving force", "braking force", "aligning torque"};

// Fx, Fy, Fz (N) and Tx, Ty, Tz (N·m) of the last evaluation; they seed the next one.
struct State {
  // Forces come first and torques second, so Steady can copy each half to and from the rig as a
  // block.
  double v[6];
  double &Fx() { return v[0]; }
  double &Fy() { return v[1]; }
  double &Fz() { return v[2]; }
  double &Tz() { return v[5]; }
};

// Result of one steady-state evaluation besides the state itself.
struct Settled {
  // Used only for the verbose log, where it shows how far the last evaluation still moved.
  double before[6];  // results of the evaluation before the last
  double alphaOut;   // slip angle the model reported, rad
};

// What one chain of a pass (one load at one camber) leaves for the tables.
struct Chain {
  int pass = 0;
  int iLoad = 0;
  double camber = 0;  // rad
  double offset = 0;  // the zero-slip value taken off this pass's values, N or N·m
  std::vector<float> values;  // the table row, in the pass's x order
};

// The zero-slip offsets and the lateral-velocity offset of one chain.
struct Zero {
  double Fx0 = 0, Fy0 = 0, Tz0 = 0;  // N and N·m
  double vyCorr = 0;                 // lateral-velocity offset of the alpha correction, m/s
};

class Converter {
 public:
  explicit Converter(ConvertSettings *cs) : cs_(cs) {}

  // Runs the passes on `threads` threads, each chain on a fresh copy of the
  // slot's tire (on the slot itself, one chain after the other, without
  // cs->copyTire); false as soon as the model reported an error.
  bool Scan(TireSlot *slot, int threads);
  void BuildParameterSet(tInfo *out);
  void NegateLateral();
  std::unique_ptr<Mapping> grid[P_Count];
  ConvertResult result;

 private:
  bool Steady(TireSlot *slot, double vy, double vRot, double camber, State *st, Settled *res);
  bool ZeroForces(TireSlot *slot, int pass, double load, Zero *z, State *st);
  bool ScanLoad(TireSlot *slot, Chain *c, Zero *z, State *st);
  // The x nodes of a pass: the slips from the braking end to 0 or from 0 to
  // the driving end, or the slip angles.
  std::vector<double> Xs(int pass) const;

  ConvertSettings *cs_;
};

bool Converter::Steady(TireSlot *slot, double vy, double vRot, double camber, State *st, Settled *res) {
  RigState rs{};
  std::copy(st->v, st->v + 3, rs.Frc);
  std::copy(st->v + 3, st->v + 6, rs.Trq);
  RigSettled settled;
  const int rc = Rig_SteadyState(slot, RigInput{cs_->vScan, vy, vRot, camber, cs_->muRoad}, &rs, kConvertTolerance,
                                 Log_ErrorCount(), nullptr, &settled);
  std::copy(rs.Frc, rs.Frc + 3, st->v);
  std::copy(rs.Trq, rs.Trq + 3, st->v + 3);
  res->alphaOut = rs.alpha;
  std::copy(settled.Frc, settled.Frc + 3, res->before);
  std::copy(settled.Trq, settled.Trq + 3, res->before + 3);
  return rc >= 0;
}

bool Converter::ZeroForces(TireSlot *slot, int pass, double load, Zero *z, State *st) {
  Settled res{};
  if (cs_->AlphaCorr == 0) {
    *st = State{{0, 0, load, 0, 0, 0}};
    if (!Steady(slot, 0, cs_->vScan, 0, st, &res)) return false;
    z->Fx0 = cs_->OffCorrFx ? st->Fx() : 0;
    z->Fy0 = cs_->OffCorrFy ? st->Fy() : 0;
    z->Tz0 = cs_->OffCorrTz ? st->Tz() : 0;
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
    if (!Steady(slot, z->vyCorr, cs_->vScan, 0, st, &res)) return false;
    z->Fx0 = cs_->OffCorrFx ? st->Fx() : 0;
    z->Fy0 = cs_->OffCorrFy ? st->Fy() : 0;
    z->Tz0 = cs_->OffCorrTz ? st->Tz() : 0;
    if (std::fabs(st->Fy()) < kFyZeroTolerance) break;
    z->vyCorr += st->Fy() * kVyGain;
    if (++m >= kMaxCorrections) break;
  }
  st->Fx() -= z->Fx0;
  st->Fy() -= z->Fy0;
  st->Tz() -= z->Tz0;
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

std::vector<double> Converter::Xs(int pass) const {
  const bool longitudinal = pass == P_Driving || pass == P_Braking;
  const GridAxis &axis = longitudinal ? cs_->Slip : cs_->Alpha;
  double start = axis.min;
  double end = axis.max;
  if (pass == P_Driving) start = 0;
  if (pass == P_Braking) end = 0;
  const double step = (end - start) / std::max(1, axis.n - 1);
  std::vector<double> xs;
  for (int j = 0; j < axis.n; ++j) xs.push_back(start + j * step);
  return xs;
}

bool Converter::ScanLoad(TireSlot *slot, Chain *c, Zero *z, State *st) {
  const int pass = c->pass;
  st->Fx() = st->Fy() = st->v[3] = st->v[4] = st->Tz() = 0;
  const bool longitudinal = pass == P_Driving || pass == P_Braking;
  const std::vector<double> xs = Xs(pass);
  const auto input = [&](double x) {
    if (longitudinal) return RigInput{cs_->vScan, z->vyCorr, (1 + x) * cs_->vScan, c->camber, cs_->muRoad};
    const double vy = Rig_Input(cs_->vScan, 0, x, c->camber, cs_->muRoad).vy + z->vyCorr;
    return RigInput{cs_->vScan, vy, cs_->vScan, c->camber, cs_->muRoad};
  };
  // A kind that evaluates many points at once takes the whole chain in one
  // call: its steady states need no start from the point before.
  RigPoints many;
  many.Resize(xs.size());
  for (size_t j = 0; j < xs.size(); j++) many.Set(j, input(xs[j]), st->Fz());
  const bool batched = Rig_SteadyMany(slot, &many, Log_ErrorCount()) == 0;
  for (size_t j = 0; j < xs.size(); j++) {
    const double x = xs[j];
    if (batched) {
      st->Fx() = many.Fx[j];
      st->Fy() = many.Fy[j];
      st->Tz() = many.Mz[j];
    } else {
      const RigInput in = input(x);
      Settled res{};
      if (!Steady(slot, in.vy, in.vRot, c->camber, st, &res)) return false;
    }
    const double value = longitudinal ? st->Fx() - z->Fx0 : pass == P_Lateral ? st->Fy() - z->Fy0 : st->Tz() - z->Tz0;
    // The table holds single precision: a value beyond its range is as unusable as a NaN.
    const float stored = static_cast<float>(value);
    if (!std::isfinite(stored)) {
      Log_Error(EC_General,
                "Tire gives a %s of %g at FLoad = %g N, %s = %g%s, which the table cannot hold; nothing is written",
                kPassNames[pass], value, st->Fz(), longitudinal ? "Slip" : "Alpha", longitudinal ? x : x * kRadToDeg,
                longitudinal ? "" : " deg");
      return false;
    }
    c->values.push_back(stored);
    st->Fx() -= z->Fx0;
    st->Fy() -= z->Fy0;
    st->Tz() -= z->Tz0;
  }
  return true;
}

bool Converter::Scan(TireSlot *slot, int threads) {
  const double dFz = (cs_->FLoad.max - cs_->FLoad.min) / std::max(1, cs_->FLoad.n - 1);
  const double dCamber = (cs_->Camber.max - cs_->Camber.min) / std::max(1, cs_->Camber.n - 1);
  std::vector<Chain> chains;
  for (int pass = 0; pass < P_Count; ++pass) {
    const std::vector<double> xs = Xs(pass);
    for (size_t j = 0; j < xs.size(); ++j) Mapping_SetX2(grid[pass].get(), static_cast<int>(j), static_cast<float>(xs[j]));
    for (int ic = 0; ic < cs_->Camber.n; ++ic) {
      for (int il = 0; il < cs_->FLoad.n; ++il) {
        Mapping_SetX1(grid[pass].get(), il, static_cast<float>(cs_->FLoad.min + il * dFz));
        Chain c;
        c.pass = pass;
        c.iLoad = il;
        c.camber = cs_->Camber.min + ic * dCamber;
        chains.push_back(std::move(c));
      }
    }
  }
  const bool ok = Parallel_Run(threads, chains.size(), [&](size_t k, int) {
    Chain &c = chains[k];
    const double load = cs_->FLoad.min + c.iLoad * dFz;
    FreshTire tire(slot, cs_->copyTire);
    if (tire.get() == nullptr) return false;
    Zero z;
    State st{{0, 0, load, 0, 0, 0}};
    if (!ZeroForces(tire.get(), c.pass, load, &z, &st)) return false;
    c.offset = c.pass == P_Lateral ? z.Fy0 : c.pass == P_Aligning ? z.Tz0 : z.Fx0;
    return ScanLoad(tire.get(), &c, &z, &st);
  });
  if (!ok) return false;
  // Every camber's chain of a load writes the same cells, so the last camber's stay.
  for (const Chain &c : chains) {
    std::vector<double> &offset = result.offset[c.pass];
    offset.resize(std::max(offset.size(), static_cast<size_t>(c.iLoad) + 1));
    offset[c.iLoad] = c.offset;
    result.tableCamber = c.camber;
    for (size_t j = 0; j < c.values.size(); ++j) Mapping_Set(grid[c.pass].get(), c.iLoad, static_cast<int>(j), 0, c.values[j]);
  }
  return true;
}

// Flips the table only; the offsets kept in result retain the sign of the scan. A second call
// would undo the first.
void Converter::NegateLateral() {
  for (float &v : grid[P_Lateral]->data) v = -v;
}

// The login name of the user running the program, or "unknown".
std::string UserName() {
  // The record lies in storage owned by the C library, so the name is copied into the returned
  // string.
  const passwd *pw = getpwuid(geteuid());
  if (pw == nullptr || pw->pw_name == nullptr || pw->pw_name[0] == '\0') return "unknown";
  return pw->pw_name;
}

// stat follows symbolic links, so a link to a directory counts as one. Failures, such as a missing
// path, give false.
bool IsDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void AddLine(tInfo *out, const std::string &text) { Info_AddComment(out, nullptr, text.c_str()); }

void Converter::BuildParameterSet(tInfo *out) {
  Info_SetString(out, "FileIdent", Tire_FileIdent("RTTire", 3).c_str());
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
  descr.push_back(Log_Format("#   Load:     %3d points [ %g N  to  %g N ]", cs_->FLoad.n, cs_->FLoad.min,
                         cs_->FLoad.max));
  descr.push_back(
      Log_Format("#   Slip:     %3d points [ %g   to  %g ]", cs_->Slip.n, cs_->Slip.min, cs_->Slip.max));
  descr.push_back(Log_Format("#   Alpha:    %3d points [ %g deg  to  %g deg ]", cs_->Alpha.n,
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

}  // namespace

void Convert_ClampAxis(GridAxis *a, bool keepMax) {
  if (a->n < 2) {
    a->n = 1;
    if (keepMax) {
      a->min = a->max;
    } else if (a->min != a->max) {
      // An axis already at one point stays there (the utility puts a given first point there).
      a->min = a->max = 0;
    }
  }
}

namespace {

// Where the table file goes and what BinFName says about it.
struct BinNames {
  std::string path;      // file to write
  std::string binFName;  // value of BinFName, relative to the parameter file's directory
};

// Without a given name the table is named after the parameter file: for "out/tire" it is
// "out/tire.bin", or "out/Mapping/tire.bin" if that folder exists. The second member is then
// "tire.bin" or "Mapping/tire.bin".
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

// Writes the header and then the four tables to a stream, stopping at the first failure. The ones
// in present mark the slots that have a record and must agree with the tables written below.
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
  Convert_ClampAxis(&cs->FLoad, true);
  Convert_ClampAxis(&cs->Slip, false);
  Convert_ClampAxis(&cs->Alpha, false);
  Convert_ClampAxis(&cs->Camber, false);
}

ConvertResult ConvertToRTTire(ConvertSettings *cs, TireSlot *slot) {
  const LogErrorMark mark;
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
    const std::string refused = File_CheckCreatable(target);
    if (!refused.empty()) {
      Log_Error(EC_General, "Can't create tire file '%s': %s", target.c_str(), refused.c_str());
      return {};
    }
  }
  Log_Message("Scanning tire ...\n");

  Converter conv(cs);
  const int nLoad = cs->FLoad.n, nSlip = cs->Slip.n, nAlpha = cs->Alpha.n;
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
  const int nCamber = cs->Camber.n;
  if (nCamber >= 2) {
    // Every camber's pass writes the same cells, so the last one stays.
    const double dCamber = (cs->Camber.max - cs->Camber.min) / (nCamber - 1);
    const double held = cs->Camber.min + (nCamber - 1) * dCamber;
    Log_Warning(EC_General, "The table tire has no camber axis: its tables hold camber %g deg, the last of %d cambers",
                held * kRadToDeg, nCamber);
  }

  if (!conv.Scan(slot, cs->copyTire ? std::max(1, cs->threads) : 1) || mark.Moved()) return {};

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
