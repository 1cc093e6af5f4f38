#include "app/run.h"

#include "app/settings.h"
#include "framework/tire.h"
#include "log/log.h"
#include "magic_formula/magic_formula.h"

namespace {

void Fill(UtilValue &v, double x) {
  if (v.given) return;
  v.value = x;
  v.given = 1;
}

// The loaded tire is of the kind when its New is the one registered under the
// name; comparing entry points also recognises the aliases of a shared record.
bool IsKind(const char *kindName) {
  const TireModel *m = Model_Lookup(MC_Tire, kindName);
  return m != nullptr && m->New != nullptr && Util.Tire.model.New == m->New && Util.Tire.instance != nullptr;
}

void CompleteFromMagicFormula() {
  Log_Message("Requesting %s parameters ...\n", "MF52");
  MFTireData d;
  MF_GetTireData(Util.Tire.instance, &d);
  UtilSettings &s = Settings;
  Fill(s.muRoad, d.Friction);
  Fill(s.Radial.Stiffness, d.VertStiffness);
  Fill(s.Radial.Damping, d.VertDamping);
  Fill(s.KinRollRadius, d.KinRollRadius);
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

}  // namespace

void Run_CompleteFromKind() {
  if (IsKind("MF52")) CompleteFromMagicFormula();
}
