#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "rolbench/app/settings.h"
#include "rolbench/framework/path.h"
#include "rolbench/framework/rig.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/log/log.h"
#include "rolbench_version.h"

namespace {

// Reads an option's value word as the parameter files read their numbers:
// decimal only, the whole word. Anything else is refused naming the option.
bool Number(const char *option, const char *word, double *x) {
  if (Info_ParseDouble(word, x) != 0) {
    Log_Error(EC_General, "Option '%s' needs a decimal number, not '%s'\n", option, word);
    return false;
  }
  if (!std::isfinite(*x)) {
    Log_Error(EC_General, "Option '%s': the value '%s' is out of range\n", option, word);
    return false;
  }
  return true;
}

void MissingValue(const char *option, const char *what) {
  Log_Error(EC_General, "Option '%s' needs %s\n", option, what);
}

void Give(UtilValue &v, double x) {
  v.given = 1;
  v.value = x;
}

// Options that take one number.
struct ValueOption {
  const char *word;
  void (*apply)(UtilSettings &s, double x);
};

const ValueOption kValueOptions[] = {
    {"-muRoad", [](UtilSettings &s, double x) { Give(s.muRoad, x); }},
    {"-cRadial", [](UtilSettings &s, double x) { Give(s.Radial.Stiffness, x); }},
    {"-kRadial", [](UtilSettings &s, double x) { Give(s.Radial.Damping, x); }},
    {"-KinRollRadius", [](UtilSettings &s, double x) { Give(s.KinRollRadius, x); }},
    {"-NomRadius", [](UtilSettings &s, double x) { Give(s.NomRadius, x); }},
    {"-Length.LongFrc", [](UtilSettings &s, double x) { Give(s.LongFrc.Length, x); }},
    {"-Length.SideFrc", [](UtilSettings &s, double x) { Give(s.SideFrc.Length, x); }},
    {"-Length.AlignTrq", [](UtilSettings &s, double x) { Give(s.AlignTrq.Length, x); }},
    {"-NomWidth", [](UtilSettings &s, double x) { Give(s.NomWidth, x); }},
    {"-AspectRatio", [](UtilSettings &s, double x) { Give(s.AspectRatio, x); }},
    {"-FLoad",
     [](UtilSettings &s, double x) {
       Give(s.nFLoad, 1);
       Give(s.FLoadMin, x);
       Give(s.GridFLoadMax, x);
     }},
    {"-nFLoad", [](UtilSettings &s, double x) { Give(s.nFLoad, x); }},
    {"-FLoadMin", [](UtilSettings &s, double x) { Give(s.FLoadMin, x); }},
    {"-FLoadMax",
     [](UtilSettings &s, double x) {
       Give(s.FLoadMax, x);
       Give(s.GridFLoadMax, x);
     }},
    {"-nSlip", [](UtilSettings &s, double x) { Give(s.nSlip, x); }},
    {"-SlipMin", [](UtilSettings &s, double x) { Give(s.SlipMin, x); }},
    {"-SlipMax", [](UtilSettings &s, double x) { Give(s.SlipMax, x); }},
    {"-nAlpha", [](UtilSettings &s, double x) { Give(s.nAlpha, x); }},
    {"-AlphaMin", [](UtilSettings &s, double x) { Give(s.AlphaMin, x * kDegToRad); }},
    {"-AlphaMax", [](UtilSettings &s, double x) { Give(s.AlphaMax, x * kDegToRad); }},
    {"-nCamber", [](UtilSettings &s, double x) { Give(s.nCamber, x); }},
    {"-CamberMin", [](UtilSettings &s, double x) { Give(s.CamberMin, x * kDegToRad); }},
    {"-CamberMax", [](UtilSettings &s, double x) { Give(s.CamberMax, x * kDegToRad); }},
};

// Options that take no value.
struct FlagOption {
  const char *word;
  void (*apply)(UtilSettings &s, UtilState &u);
};

const FlagOption kFlagOptions[] = {
    {"-v", [](UtilSettings &, UtilState &u) { u.verbose = 1; }},
    {"-c", [](UtilSettings &, UtilState &u) { u.list = 1; }},
    {"-convert",
     [](UtilSettings &s, UtilState &u) {
       u.mode = UM_Convert;
       Settings_Preset(&s, UP_Convert);
     }},
    {"-scan",
     [](UtilSettings &s, UtilState &u) {
       u.mode = UM_Scan;
       Settings_Preset(&s, UP_Scan);
     }},
    {"-scangrid",
     [](UtilSettings &s, UtilState &u) {
       u.mode = UM_ScanGrid;
       Settings_Preset(&s, UP_Scan);
     }},
    {"-perf",
     [](UtilSettings &s, UtilState &u) {
       u.mode = UM_Perf;
       Settings_Preset(&s, UP_Perf);
     }},
    {"-AlphaCorr", [](UtilSettings &s, UtilState &) { Give(s.AlphaCorr, 1); }},
    {"-noAlphaCorr", [](UtilSettings &s, UtilState &) { Give(s.AlphaCorr, 0); }},
    // The offset corrections stay on; only the side-force correction goes off.
    {"-noOffCorr", [](UtilSettings &s, UtilState &) { Give(s.AlphaCorr, 0); }},
};

void UnknownOption(const char *word) { Log_Error(EC_General, "Unknown option '%s'\n", word); }

}  // namespace

void Cmd_Usage() {
  fprintf(stderr, "tire data utility v%s\n", ROLBENCH_VERSION);
  fputs(
      "usage: rolbench [mode] [options]\n"
      "\n"
      " mode:\n"
      "  -convert            convert tire data\n"
      "  -scan               2-dimensional tire-scan\n"
      "  -scangrid           3-dimensional tire-scan\n"
      "\n"
      " options:\n"
      "  -v                  verbose\n"
      "  -c                  check or list parameters\n"
      "  -if                 input file\n"
      "  -of                 output file\n"
      "  -ofbin              output file 'BinFName' of RTTire\n"
      "\n"
      " tire properties:\n"
      "  -KinRollRadius <x>  kinematic tire roll radius\n"
      "  -NomRadius <x>      nominal tire radius\n"
      "  -RimRadius <x>      nominal rim radius\n"
      "  -NomWidth           nominal tire width\n"
      "  -AspectRatio <x>    aspect ratio\n"
      "  -muRoad             road friction coefficient\n"
      "  -cRadial            vertical stiffness coefficient\n"
      "  -kRadial            vertical damping coefficient\n"
      "  -Length.LongFrc     longitudinal relaxation length\n"
      "  -Length.SideFrc     lateral relaxation length\n"
      "  -Length.AlignTrq    aligning relaxation length\n"
      "  -RollResist <s> <val>   roll resistance mode\n"
      "\n"
      " conversion and scan parameters:\n"
      "  -n<q>   <i>         number of values\n"
      "  -<q>Min <x>         minimum value\n"
      "  -<q>Max <x>         maximum value\n"
      "                      <q> := FLoad [N], Slip [-], Alpha [deg], Camber[deg]\n"
      "  -AlphaCorr          correct zero side forces\n"
      "  -noAlphaCorr        don't correct zero side forces\n"
      "  -noOffCorr          disable force/torque offset corrections (Default)\n"
      "\n"
      " scan parameters:\n"
      "  -FLoad <x>          scan for this FLoad only\n",
      stderr);
  fflush(stderr);
}

int Cmd_Parse(int argc, const char *const *argv) {
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    const bool hasNext = i + 1 < argc;

    if (word[0] != '-') {
      Util.InFName = Util.InFNameOrig = Path_ToSlash(word);
      continue;
    }
    if (std::strcmp(word, "-h") == 0) {
      Cmd_Usage();
      return 1;
    }

    bool known = false;
    for (const FlagOption &o : kFlagOptions) {
      if (std::strcmp(word, o.word) == 0) {
        o.apply(Settings, Util);
        known = true;
        break;
      }
    }
    if (known) continue;

    for (const ValueOption &o : kValueOptions) {
      if (std::strcmp(word, o.word) == 0) {
        known = true;
        double x = 0;
        if (!hasNext) {
          MissingValue(word, "a value");
        } else if (Number(word, argv[++i], &x)) {
          o.apply(Settings, x);
        }
        break;
      }
    }
    if (known) continue;

    const bool nameOption = std::strcmp(word, "-of") == 0 || std::strcmp(word, "-ofbin") == 0 ||
                            std::strcmp(word, "-if") == 0;
    if (nameOption && !hasNext) {
      MissingValue(word, "a file name");
    } else if (std::strcmp(word, "-RollResist") == 0 && i + 2 >= argc) {
      MissingValue(word, "a kind and a value");
      i = argc;
    } else if (hasNext && std::strcmp(word, "-of") == 0) {
      Util.OutFName = Path_ToSlash(argv[++i]);
      Util.ScanOutFName = Util.OutFName;
    } else if (hasNext && std::strcmp(word, "-ofbin") == 0) {
      Util.BinOutFName = Path_ToSlash(argv[++i]);
    } else if (hasNext && std::strcmp(word, "-if") == 0) {
      Util.InFName = Util.InFNameOrig = Path_ToSlash(argv[++i]);
    } else if (i + 2 < argc && std::strcmp(word, "-RollResist") == 0) {
      const char *kindWord = argv[++i];
      const int kind = TireCommon_RollResistKind(kindWord);
      if (kind == 0) {
        Log_Error(EC_General, "Uknown roll resistens kind '%s'", kindWord);
        return 1;
      }
      double factor = 0;
      if (!Number(word, argv[++i], &factor)) continue;
      Settings.RollResist.given = 1;
      Settings.RollResist.kind = kind;
      Settings.RollResist.factor = factor;
    } else {
      UnknownOption(word);
    }
  }
  return -1;
}

void Cmd_Check() {
  if (Util.InFName.empty()) Log_Error(EC_General, "Input file name missed");
  if (Util.mode == UM_Convert && (!Util.OutFName || Util.OutFName->empty())) {
    Log_Error(EC_General, "Output file name missed");
  }
}
