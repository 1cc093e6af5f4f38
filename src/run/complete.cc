#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "rolbench/run/run.h"
#include "rolbench/framework/parallel.h"
#include "rolbench/framework/rig.h"
#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/spline_tire/adapter.h"

namespace {

// The loaded tire is of the kind when its New is the one registered under the
// name; comparing entry points also recognises the aliases of a shared record.
bool IsKind(const TireSlot &tire, const char *kindName) {
  const TireModel *m = Model_Lookup(MC_Tire, kindName);
  return m != nullptr && m->New != nullptr && tire.model.New == m->New && tire.instance != nullptr;
}

// The Linear tire's own relaxation lengths, so a converted table tire lags as it does.
void CompleteFromLinear(const TireSlot &tire, RunValues &s) {
  const LinearTire *lt = static_cast<const LinearTire *>(tire.instance);
  Run_Fill(s.LongFrcLength, lt->lenLong);
  Run_Fill(s.SideFrcLength, lt->lenSide);
  Run_Fill(s.AlignTrqLength, lt->lenAlign);
}

void CompleteFromMagicFormula(TireSlot *tire, bool verbose, RunSettings *out) {
  Log_Message("Requesting %s parameters ...\n", "MF52");
  RunValues &s = out->values;
  // The run's pressure first: the relaxation lengths and the radius depend on it.
  const int pressure = s.InflPres.given() ? MF_SetPressure(tire->instance, s.InflPres.value) : 0;
  if (pressure == 1) Log_Message("A Magic Formula 5.2 tire has no inflation pressure; -InflPres is ignored\n");
  if (pressure < 0) Log_Error(EC_General, "-InflPres %g: the tire's pressure terms are not finite there", s.InflPres.value);
  MFTireData d;
  MF_GetTireData(tire->instance, &d);
  if (d.Version != 52 && pressure >= 0 && (d.InflPres < d.PresMin || d.InflPres > d.PresMax))
    Log_Warning(EC_General, "Inflation pressure %g Pa is outside the tire's range PRESMIN %g Pa to PRESMAX %g Pa",
                d.InflPres, d.PresMin, d.PresMax);
  out->TireEquations = d.Version;
  if (d.Version != 52) Run_Fill(s.InflPres, d.InflPres);
  if (verbose) {
    Log_Message("Magic Formula %d.%d equations", d.Version / 10, d.Version % 10);
    if (d.Version != 52) Log_Message(", inflation pressure %g Pa", d.InflPres);
    Log_Message("\n");
  }
  // The road friction stays the utility's 1: the equations apply LMUX and
  // LMUY themselves, a road friction of the tire's own would apply them twice.
  Run_Fill(s.RadialStiffness, d.VertStiffness);
  Run_Fill(s.RadialDamping, d.VertDamping);
  Run_Fill(s.KinRollRadius, d.KinRollRadius);
  Run_Fill(s.NomRadius, d.NomDiameter / 2);
  Run_Fill(s.RimRadius, d.RimDiameter / 2);
  Run_Fill(s.NomWidth, d.NomWidth);
  Run_Fill(s.AspectRatio, d.AspectRatio);
  Run_Fill(s.Slip.min, d.SlipMin);
  Run_Fill(s.Slip.max, d.SlipMax);
  Run_Fill(s.Alpha.min, d.AlphaMin);
  Run_Fill(s.Alpha.max, d.AlphaMax);
  Run_Fill(s.Camber.min, d.CamberMin);
  Run_Fill(s.Camber.max, d.CamberMax);
  Run_Fill(s.FLoadMax, d.FzMax);
  Run_Fill(s.FLoad.max, 1.25 * d.FzMax);
  Run_Fill(s.LongFrcLength, d.LongRelaxLength);
  Run_Fill(s.SideFrcLength, d.LatRelaxLength);
  Run_Fill(s.AlignTrqLength, d.LatRelaxLength);
}

// Characteristics of the spline tire's data ranges.
enum { kLongForce = 0, kLatForce = 1, kAlignTorque = 2, kCamberTorque = 3 };

void CompleteFromSplineTire(const TireSlot &tire, RunValues &s) {
  Log_Message("Requesting %s parameters ...\n", "TEVTIRE");
  st_TireData d;
  if (TireGetData(TEVTIRE_LibTire(tire.instance), &d) != 0) return;
  TEVTIRE_CompleteData(&d);
  if (d.IDENTITY[0] != '\0') s.Description.push_back(d.IDENTITY);
  if (d.PARTNUM[0] != '\0') s.Description.push_back(d.PARTNUM);
  Run_Fill(s.muRoad, d.ITTIROMY);
  Run_Fill(s.RadialStiffness, d.ITVS);
  Run_Fill(s.RadialDamping, d.ITVD);
  Run_Fill(s.KinRollRadius, d.KROLRAD);
  Run_Fill(s.NomRadius, d.NOMDIAME / 2);
  Run_Fill(s.RimRadius, d.RIMDIAM / 2);
  Run_Fill(s.NomWidth, d.NOMWIDTH);
  Run_Fill(s.AspectRatio, d.ASPRATIO);
  Run_Fill(s.StandStillCLong, d.ITSSCLO);
  Run_Fill(s.StandStillCSide, d.ITSSCLA);
  Run_Fill(s.StandStillCAlign, d.ITSSCLA);
  Run_Fill(s.LongFrcLength, d.ITRLLO);
  Run_Fill(s.SideFrcLength, d.ITRLLA);
  Run_Fill(s.AlignTrqLength, d.ITRLLA);
  Run_Fill(s.lSF2AT, d.ITLFYTZ);
  Run_Fill(s.RadiusFz2OC, d.ITRFZTX);
  // The tire's rolling resistance is part of its data, whatever the command line asked for.
  s.RollResist.origin = SO_Tire;
  s.RollResist.kind = RR_TrqLoad;
  s.RollResist.factor = d.ITRORETL;

  const double loadMax =
      std::max({0.0, d.loadRange[kLongForce][1], d.loadRange[kLatForce][1], d.loadRange[kAlignTorque][1]});
  Run_Fill(s.FLoadMax, loadMax);
  Run_Fill(s.FLoad.max, 1.25 * s.FLoadMax.value);
  Run_Fill(s.Slip.min, std::min(0.0, d.slipRange[kLongForce][0]));
  Run_Fill(s.Slip.max, std::max(0.0, d.slipRange[kLongForce][1]));
  Run_Fill(s.Alpha.min, std::min({0.0, d.slipRange[kLatForce][0], d.slipRange[kAlignTorque][0],
                             d.slipRange[kCamberTorque][0]}));
  Run_Fill(s.Alpha.max, std::max({0.0, d.slipRange[kLatForce][1], d.slipRange[kAlignTorque][1],
                             d.slipRange[kCamberTorque][1]}));
  Run_Fill(s.Camber.min, std::min({0.0, d.thirdRange[kLatForce][0], d.thirdRange[kAlignTorque][0],
                              d.thirdRange[kCamberTorque][0]}));
  Run_Fill(s.Camber.max, std::max({0.0, d.thirdRange[kLatForce][1], d.thirdRange[kAlignTorque][1],
                              d.thirdRange[kCamberTorque][1]}));
}

void CompleteFromKind(TireSlot *tire, bool verbose, RunSettings *out) {
  RunValues &s = out->values;
  if (IsKind(*tire, "TEVTIRE")) {
    CompleteFromSplineTire(*tire, s);
  } else if (IsKind(*tire, "MF52")) {
    CompleteFromMagicFormula(tire, verbose, out);
    return;
  }
  if (s.InflPres.given()) {
    Log_Message("The tire has no inflation pressure; -InflPres is ignored\n");
  } else if (IsKind(*tire, "Linear")) {
    CompleteFromLinear(*tire, s);
  }
}

// The TrqLoad factor f with f · Fz · KinRollRadius equal to the Magic
// Formula tire's free-rolling |My| at FNOMIN and the conversion's speed, so
// that a table tire converted from it keeps its rolling resistance (the other
// kinds' rolling resistance is already their RollResist keys or, for a spline
// tire, its ITRORETL). A copy rolls: the tire itself must reach the mode as
// it was loaded.
void CompleteRollResistance(TireSlot *tire, RunSettings *out) {
  RunValues &s = out->values;
  double Fz = 0;
  for (const MFCoefficient &c : MF_GetCoefficients(tire->instance))
    if (std::string_view(c.name) == "FNOMIN") Fz = c.value;
  if (!(Fz > 0) || !(s.KinRollRadius.value > 0)) return;
  FreshTire copy(tire, [&](TireSlot *c) { return Run_CopyTireOf(*tire, *out, c); });
  if (copy.get() == nullptr) return;
  RigState st{};
  st.Frc[2] = Fz;
  const RigInput in = Rig_Input(s.ScanSpeed, 0, 0, 0, s.muRoad.value);
  if (Rig_SteadyState(copy.get(), in, &st, kScanTolerance, Log_ErrorCount(), nullptr, nullptr) < 0) return;
  s.RollResist.origin = SO_Tire;
  s.RollResist.kind = RR_TrqLoad;
  s.RollResist.factor = std::fabs(st.Trq[1]) / (Fz * s.KinRollRadius.value);
}

// The table tire reads combined slip only within -1 to 1 (it clamps
// there), so nodes beyond it would only hold values it never reads.
void TableSlipRange(RunAxis &a) {
  if (a.min.value >= -1 && a.max.value <= 1) return;
  Log_Message("The slip range %g to %g is wider than the table tire reads: the conversion's slips lie within -1 to 1\n",
              a.min.value, a.max.value);
  a.min.value = std::clamp(a.min.value, -1.0, 1.0);
  a.max.value = std::clamp(a.max.value, -1.0, 1.0);
}

// An axis of one point holds the node every mode uses, so that the listing
// shows it: the load at the largest load, a slip, slip angle or camber at its
// first point where the command line or the caller gave it, else at 0.
void OnePoint(RunAxis &a, bool load) {
  if (Rig_Count(a.n.value - 1) >= 1) return;
  a.n.value = 1;
  const double value = load ? a.max.value : (a.min.origin == SO_Given ? a.min.value : 0);
  a.min.value = a.max.value = value;
}

}  // namespace

RunSettings Run_Complete(const RunRequest &request, TireSlot *tire) {
  RunSettings out;
  out.values = request.values;
  CompleteFromKind(tire, request.verbose, &out);
  RunValues &s = out.values;
  const TireCommon *tc = static_cast<const TireCommon *>(tire->instance);
  if (tc != nullptr) {
    // The tire's own rolling radius and rolling resistance, where its parameter set gives them.
    if (Info_KeyKind(tire->params, "KinRollRadius") != No_Key) Run_Fill(s.KinRollRadius, tc->KinRollRadius);
    if (s.RollResist.origin == SO_Default && Info_KeyKind(tire->params, "RollResist.Kind") != No_Key) {
      s.RollResist.origin = SO_Tire;
      s.RollResist.kind = tc->RollResistKind;
      s.RollResist.factor = tc->RollResistFactor;
    }
    Run_Fill(s.RadialStiffness, tc->RadialStiffness);
    Run_Fill(s.RadialDamping, tc->RadialDamping);
    Run_Fill(s.NomRadius, tc->NomRadius);
    Run_Fill(s.NomWidth, tc->NomWidth);
    Run_Fill(s.FLoadMax, tc->FLoadMax);
    Run_Fill(s.RimRadius, s.NomRadius.value - s.NomWidth.value * s.AspectRatio.value);
    Run_Fill(s.FLoad.max, tc->FLoadMax);
  }
  if (s.RollResist.origin == SO_Default && IsKind(*tire, "MF52")) CompleteRollResistance(tire, &out);

  constexpr double halfPi = std::numbers::pi / 2;
  s.FLoad.min.value = std::max(s.FLoad.min.value, 0.0);
  s.Alpha.min.value = std::max(s.Alpha.min.value, -halfPi);
  s.Camber.min.value = std::max(s.Camber.min.value, -halfPi);
  s.Alpha.max.value = std::min(s.Alpha.max.value, halfPi);
  s.Camber.max.value = std::min(s.Camber.max.value, halfPi);
  if (request.mode == RM_Convert) TableSlipRange(s.Slip);
  OnePoint(s.FLoad, true);
  OnePoint(s.Slip, false);
  OnePoint(s.Alpha, false);
  OnePoint(s.Camber, false);
  return out;
}
