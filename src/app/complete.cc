/*
 * Fills settings the run has not been given from the data of the loaded tire. Run_CompleteFromKind
 * picks the data source by tire kind, and the helpers copy values through Fill into the shared
 * Settings, so a value set earlier, such as on the command line, wins. Rolling resistance of a
 * spline tire is the exception: it is overwritten. The tire must already be created in Util.Tire,
 * and the given flags must be settled before the call.
 */
#include "rolbench/app/run.h"

#include <algorithm>

#include "rolbench/app/settings.h"
#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/spline_tire/adapter.h"

namespace {

// Marks the value as given, so the first source to fill a setting wins and later fills leave it
// alone. A zero from the tire data counts as given too.
void Fill(UtilValue &v, double x) {
  if (v.given) return;
  v.value = x;
  v.given = 1;
}

// The loaded tire is of the kind when its New is the one registered under the
// name; comparing entry points also recognises the aliases of a shared record.
bool IsKind(const char *kindName) {
  // Null when no such kind is registered, for instance because it is not built in; the answer is
  // then false.
  const TireModel *m = Model_Lookup(MC_Tire, kindName);
  // The instance test lets the helpers use Util.Tire.instance without checking it again.
  return m != nullptr && m->New != nullptr && Util.Tire.model.New == m->New && Util.Tire.instance != nullptr;
}

// The Linear tire's own relaxation lengths, so a converted table tire lags as it does.
void CompleteFromLinear() {
  // The cast holds only after IsKind("Linear") has returned true.
  const LinearTire *lt = static_cast<const LinearTire *>(Util.Tire.instance);
  UtilSettings &s = Settings;
  Fill(s.LongFrc.Length, lt->lenLong);
  Fill(s.SideFrc.Length, lt->lenSide);
  Fill(s.AlignTrq.Length, lt->lenAlign);
}

void CompleteFromMagicFormula() {
  Log_Message("Requesting %s parameters ...\n", "MF52");
  UtilSettings &s = Settings;
  // The run's pressure first: the relaxation lengths and the radius depend on it.
  if (s.InflPres.given && MF_SetPressure(Util.Tire.instance, s.InflPres.value) != 0)
    Log_Message("A Magic Formula 5.2 tire has no inflation pressure; -InflPres is ignored\n");
  MFTireData d;
  MF_GetTireData(Util.Tire.instance, &d);
  // Eval_Run reads this to decide whether the tire has a pressure: 61 and 62 do.
  Util.TireEquations = d.Version;
  // Eval_Run falls back to this setting when a row has pressure 0, so it must hold the tire's own
  // pressure if none was given.
  if (d.Version != 52) Fill(s.InflPres, d.InflPres);
  if (Util.verbose) {
    Log_Message("Magic Formula %d.%d equations", d.Version / 10, d.Version % 10);
    if (d.Version != 52) Log_Message(", inflation pressure %g Pa", d.InflPres);
    Log_Message("\n");
  }
  Fill(s.muRoad, d.Friction);
  Fill(s.Radial.Stiffness, d.VertStiffness);
  Fill(s.Radial.Damping, d.VertDamping);
  Fill(s.KinRollRadius, d.KinRollRadius);
  // The record holds diameters, the settings radii: 0.65 becomes 0.325.
  Fill(s.NomRadius, d.NomDiameter / 2);
  Fill(s.RimRadius, d.RimDiameter / 2);
  Fill(s.NomWidth, d.NomWidth);
  Fill(s.AspectRatio, d.AspectRatio);
  Fill(s.SlipMin, d.SlipMin);
  Fill(s.SlipMax, d.SlipMax);
  Fill(s.AlphaMin, d.AlphaMin);
  Fill(s.AlphaMax, d.AlphaMax);
  Fill(s.CamberMin, d.CamberMin);
  Fill(s.CamberMax, d.CamberMax);
  Fill(s.FLoadMax, d.FzMax);
  Fill(s.GridFLoadMax, 1.25 * d.FzMax);
  Fill(s.LongFrc.Length, d.LongRelaxLength);
  Fill(s.SideFrc.Length, d.LatRelaxLength);
  Fill(s.AlignTrq.Length, d.LatRelaxLength);
}

// Characteristics of the spline tire's data ranges.
enum { kLongForce = 0, kLatForce = 1, kAlignTorque = 2, kCamberTorque = 3 };

void CompleteFromSplineTire() {
  Log_Message("Requesting %s parameters ...\n", "TEVTIRE");
  st_TireData d;
  // On failure no setting is touched, rolling resistance included.
  if (TireGetData(TEVTIRE_LibTire(Util.Tire.instance), &d) != 0) return;
  TEVTIRE_CompleteData(&d);
  UtilSettings &s = Settings;
  if (s.Description) {
    if (d.IDENTITY[0] != '\0') TxtObj_AddLine(s.Description.get(), -1, d.IDENTITY);
    if (d.PARTNUM[0] != '\0') TxtObj_AddLine(s.Description.get(), -1, d.PARTNUM);
  }
  Fill(s.muRoad, d.ITTIROMY);
  Fill(s.Radial.Stiffness, d.ITVS);
  Fill(s.Radial.Damping, d.ITVD);
  Fill(s.KinRollRadius, d.KROLRAD);
  Fill(s.NomRadius, d.NOMDIAME / 2);
  Fill(s.RimRadius, d.RIMDIAM / 2);
  Fill(s.NomWidth, d.NOMWIDTH);
  Fill(s.AspectRatio, d.ASPRATIO);
  Fill(s.StandStill.cLong, d.ITSSCLO);
  Fill(s.StandStill.cSide, d.ITSSCLA);
  Fill(s.StandStill.cAlign, d.ITSSCLA);
  Fill(s.LongFrc.Length, d.ITRLLO);
  Fill(s.SideFrc.Length, d.ITRLLA);
  Fill(s.AlignTrq.Length, d.ITRLLA);
  Fill(s.AligningTrq.lSF2AT, d.ITLFYTZ);
  Fill(s.OverturningCouple.Radius_Fz2OC, d.ITRFZTX);
  // The tire's rolling resistance is part of its data, whatever the command line asked for.
  s.RollResist.given = 1;
  s.RollResist.kind = RR_TrqLoad;
  s.RollResist.factor = d.ITRORETL;

  // The 0.0 keeps the result from going negative. Upper loads of 6000, 8000 and 5000 give 8000.
  const double loadMax =
      std::max({0.0, d.loadRange[kLongForce][1], d.loadRange[kLatForce][1], d.loadRange[kAlignTorque][1]});
  Fill(s.FLoadMax, loadMax);
  // Must follow the FLoadMax fill: it scales the setting, not loadMax, so a given FLoadMax of 4000
  // yields a grid up to 5000 whatever the data covers.
  Fill(s.GridFLoadMax, 1.25 * s.FLoadMax.value);
  // Including 0.0 makes the range reach zero slip: data from 0.02 to 0.3 gives 0 to 0.3.
  Fill(s.SlipMin, std::min(0.0, d.slipRange[kLongForce][0]));
  Fill(s.SlipMax, std::max(0.0, d.slipRange[kLongForce][1]));
  // Takes the widest span of the three characteristics, so lower ends of -0.2, -0.25 and -0.1 give
  // -0.25.
  Fill(s.AlphaMin, std::min({0.0, d.slipRange[kLatForce][0], d.slipRange[kAlignTorque][0],
                             d.slipRange[kCamberTorque][0]}));
  Fill(s.AlphaMax, std::max({0.0, d.slipRange[kLatForce][1], d.slipRange[kAlignTorque][1],
                             d.slipRange[kCamberTorque][1]}));
  Fill(s.CamberMin, std::min({0.0, d.thirdRange[kLatForce][0], d.thirdRange[kAlignTorque][0],
                              d.thirdRange[kCamberTorque][0]}));
  Fill(s.CamberMax, std::max({0.0, d.thirdRange[kLatForce][1], d.thirdRange[kAlignTorque][1],
                              d.thirdRange[kCamberTorque][1]}));
}

}  // namespace

void Run_CompleteFromKind() {
  if (IsKind("TEVTIRE")) {
    CompleteFromSplineTire();
  } else if (IsKind("MF52")) {
    // Returns afterwards because this branch has already handled a given pressure, and the notice
    // below would be wrong for a tire that has one.
    CompleteFromMagicFormula();
    return;
  }
  if (Settings.InflPres.given) Log_Message("The tire has no inflation pressure; -InflPres is ignored\n"); else if (IsKind("Linear")) {
    CompleteFromLinear();
  }
}
