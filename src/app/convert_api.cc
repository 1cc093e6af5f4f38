/*
 * Runs one conversion by loading the request into the process-wide Settings, Util and Rig, then
 * driving the same check and run sequence as the command line. Because that state is shared, it is
 * reset before the request is copied in, and two calls must not overlap.
 */
#include "rolbench/app/convert.h"

#include "rolbench/api/tire.h"
#include "rolbench/app/rig.h"
#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "rolbench/framework/path.h"
#include "rolbench/log/log.h"
#include "rolbench/spline_tire/adapter.h"

namespace rolbench {

namespace {

void Give(UtilValue &v, const std::optional<double> &x) {
  // An absent value leaves both fields alone, so the preset stays and the completion from the tire
  // may still replace it.
  if (!x) return;
  v.given = 1;
  v.value = *x;
}

void GiveAxis(UtilValue &n, UtilValue &min, UtilValue &max, const GridAxis &a) {
  Give(n, a.n);
  Give(min, a.min);
  Give(max, a.max);
}

}  // namespace

Status Convert(const ConvertRequest &r) {
  CallLog log;
  Settings_Init(&Settings);
  Util_Reset();
  Rig = RigPoint{};
  App_RegisterKinds();

  // The command line this request stands for, for the CreateArgs line of the written set.
  Util.Argv = {"rolbench", "-convert", "-of", r.out};
  if (r.bin) Util.Argv.insert(Util.Argv.end(), {"-ofbin", *r.bin});
  Util.Argv.push_back(r.source);

  Util.mode = UM_Convert;
  Util.verbose = r.verbose ? 1 : 0;
  Util.InFName = Util.InFNameOrig = Path_ToSlash(r.source);
  Util.OutFName = Util.ScanOutFName = Path_ToSlash(r.out);
  if (r.bin) Util.BinOutFName = Path_ToSlash(*r.bin);
  UtilSettings &s = Settings;
  GiveAxis(s.nFLoad, s.FLoadMin, s.GridFLoadMax, r.FLoad);
  Give(s.FLoadMax, r.FLoad.max);
  GiveAxis(s.nSlip, s.SlipMin, s.SlipMax, r.Slip);
  GiveAxis(s.nAlpha, s.AlphaMin, s.AlphaMax, r.Alpha);
  GiveAxis(s.nCamber, s.CamberMin, s.CamberMax, r.Camber);
  Give(s.muRoad, r.muRoad);
  // An explicit false is stored as given with value 0, which differs from an absent option.
  if (r.alphaCorr) Give(s.AlphaCorr, *r.alphaCorr ? 1.0 : 0.0);

  Cmd_Check();
  if (!log.Failed()) {
    try {
      Run_Sequence();
    } catch (const st_Exit &) {
      // The spline-tire library gives up this way after its fatal message.
    }
  }
  // Reached after a finished run, a refused setting and a library exit alike.
  Tire_Delete(&Util.Tire);
  App_End();
  return log.Finish(0);
}

}  // namespace rolbench
