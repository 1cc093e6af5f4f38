/*
 * Turns the command words into the process-wide records Settings and Util, and prints the usage
 * and help texts. Cmd_Parse goes from left to right and tries each word as a bare file name, as
 * -h, in the table of flags, in the table of one-number options and last against the options that
 * take names or several words. Most bad words are logged and the reading goes on, so that one run
 * can report several mistakes. Cmd_Check then judges what depends on the words together, such as
 * the output name a mode needs, and so has to come after Cmd_Parse.
 */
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
  // Info_ParseDouble returns 0 when it could read the word. The target may be used only when this
  // function returns true.
  if (Info_ParseDouble(word, x) != 0) {
    Log_Error(EC_General, "Option '%s' needs a decimal number, not '%s'\n", option, word);
    return false;
  }
  // A word can be well formed and still not give a finite number. Refusing it here keeps
  // infinities and NaN out of the limits and grid steps computed from the settings.
  if (!std::isfinite(*x)) {
    Log_Error(EC_General, "Option '%s': the value '%s' is out of range\n", option, word);
    return false;
  }
  return true;
}

void MissingValue(const char *option, const char *what) {
  Log_Error(EC_General, "Option '%s' needs %s\n", option, what);
}

// Marks the value as typed. Settings_Check(true) looks at marked entries alone, and a value set
// without the mark would count as a default, which the tire's own value may replace.
void Give(UtilValue &v, double x) {
  v.given = 1;
  v.value = x;
}

// Options that take one number.
struct ValueOption {
  // Compared as a whole word, so -FLoad does not catch -FLoadMin and the order of the rows does
  // not matter.
  const char *word;
  void (*apply)(UtilSettings &s, double x);
};

// Rows store the number as typed, except the four angle limits, which are typed in degrees and
// kept in radians: -AlphaMax 31 stores 0.541. A new angle option has to convert in the same way,
// and its row in the table of Settings_Check has to be marked as degrees, or its error message
// would show radians.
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
       // A single load is a grid of one point whose ends coincide: -FLoad 5000 gives count 1 and
       // 5000 N for both smallest and largest load. The tire property FLoadMax is left alone. A
       // later -nFLoad or -FLoadMin still overrides its part.
       Give(s.nFLoad, 1);
       Give(s.FLoadMin, x);
       Give(s.GridFLoadMax, x);
     }},
    {"-nFLoad", [](UtilSettings &s, double x) { Give(s.nFLoad, x); }},
    {"-FLoadMin", [](UtilSettings &s, double x) { Give(s.FLoadMin, x); }},
    {"-FLoadMax",
     [](UtilSettings &s, double x) {
       // The word has two meanings, the largest load of the tire data and the upper end of the
       // load grid. Both entries are set, since they are used and checked separately.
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
    {"-InflPres", [](UtilSettings &s, double x) { Give(s.InflPres, x); }},
};

// Options that take no value.
struct FlagOption {
  const char *word;
  // Gets both records because a mode option sets the mode in one and loads a preset into the
  // other.
  void (*apply)(UtilSettings &s, UtilState &u);
};

// Every mode row sets the mode and then loads its preset over the settings, so the order of the
// words matters: "-scan -nSlip 10" scans 10 slips, while in "-nSlip 10 -scan" the preset's 127
// comes last and wins. With several mode options the last one decides.
const FlagOption kFlagOptions[] = {
    {"-v", [](UtilSettings &, UtilState &u) { u.verbose = 1; }},
    {"-c", [](UtilSettings &, UtilState &u) { u.list = 1; }},
    {"-csv", [](UtilSettings &, UtilState &u) { u.csv = 1; }},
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
       // Both scans share one preset; they differ in the mode alone.
       Settings_Preset(&s, UP_Scan);
     }},
    {"-perf",
     [](UtilSettings &s, UtilState &u) {
       u.mode = UM_Perf;
       Settings_Preset(&s, UP_Perf);
     }},
    {"-nofidelity", [](UtilSettings &, UtilState &u) { u.fidelity = 0; }},
    {"-AlphaCorr", [](UtilSettings &s, UtilState &) { Give(s.AlphaCorr, 1); }},
    {"-noAlphaCorr", [](UtilSettings &s, UtilState &) { Give(s.AlphaCorr, 0); }},
    // The offset corrections stay on; only the side-force correction goes off.
    {"-noOffCorr", [](UtilSettings &s, UtilState &) { Give(s.AlphaCorr, 0); }},
};

void UnknownOption(const char *word) { Log_Error(EC_General, "Unknown option '%s'\n", word); }

}  // namespace

// The short text, printed to standard error for -h. It is kept apart from the longer Cmd_Help, so
// an option added to one text does not show up in the other.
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

// The defaults, presets and settle limits in this text are plain characters, not read from the
// settings: whoever changes a preset or the 0.5 N and 0.02 N*m of the scans has to change them
// here as well. The body goes out through fputs, which takes a percent sign literally; the "1 %"
// in it would be read as a conversion if the text were passed to printf as its format.
void Cmd_Help() {
  printf("rolbench %s - tire data utility\n", ROLBENCH_VERSION);
  fputs(
      "usage: rolbench [mode] [options] tirefile\n"
      "\n"
      "The tire file is a tire parameter set (.tire, a converted .rt), a bare Magic\n"
      "Formula property file (.tir) or a raw TYDEX measurement; the last two are\n"
      "wrapped into a temporary parameter set <tirefile>.tmp for the run.\n"
      "Options are read from left to right: a mode option resets the grid to its\n"
      "preset, so grid options belong after it. Angles are typed in degrees.\n"
      "\n"
      "modes:\n"
      "  -convert           table tire: RTTire parameter set (-of) and binary table file (default)\n"
      "  -scan              two-dimensional scans: four sweep files per wheel load and camber\n"
      "  -scangrid          three-dimensional scan: one file per load and camber, one block per slip angle\n"
      "  -perf              timing run: one evaluation per 1 ms over 10000 s simulated, three STAT lines\n"
      "  -compare <A> <B>   fidelity check of tire B against tire A on A's grid (a table\n"
      "                     tire's own axes, else the conversion grid)\n"
      "                     (-of <name>: both tires' values at every check point)\n"
      "  -eval <points.csv> steady states at the rows of a CSV file (columns Fz [N], kappa,\n"
      "                     alpha [rad], gamma [rad], optional Vx [m/s] and p [Pa]) into the\n"
      "                     -of CSV file, 17 significant digits\n"
      "\n"
      "files and output:\n"
      "  -if <name>         input tire file (a bare word is the input too; the last one wins)\n"
      "  -of <name>         output parameter set of -convert; name prefix of the scan files\n"
      "                     (default for scans: the input name)\n"
      "  -ofbin <name>      binary table file named in BinFName (default: from the -of name)\n"
      "  -report <name>     fidelity report of -convert or -compare: .html a page with plots,\n"
      "                     .json the figures\n"
      "  -nofidelity        no fidelity check of the written table tire after -convert\n"
      "  -v                 verbose: name every file written, log the zero-force lines\n"
      "  -c                 list the settings, completed from the tire, before the mode runs\n"
      "  -csv               scan files as CSV (.csv): one header line of names with units (Fy[N])\n"
      "  -h                 usage text on standard error, exit status 1\n"
      "  --help             this help on standard output\n"
      "  --version          the version\n"
      "\n"
      "tire properties (default; values the tire itself gives replace the defaults\n"
      "of options not typed):\n"
      "  -KinRollRadius <x> kinematic rolling radius, m (0.295)\n"
      "  -NomRadius <x>     nominal radius, m (0.31)\n"
      "  -NomWidth <x>      nominal width, m (0.2)\n"
      "  -AspectRatio <x>   aspect ratio, - (0.55)\n"
      "  -FLoadMax <x>      largest wheel load of the tire data, N (9000); also the grid's largest load\n"
      "  -muRoad <x>        road friction factor, - (1)\n"
      "  -cRadial <x>       vertical stiffness, N/m (2000000)\n"
      "  -kRadial <x>       vertical damping, N*s/m (40000)\n"
      "  -Length.LongFrc <x>   longitudinal relaxation length, m (0.05)\n"
      "  -Length.SideFrc <x>   lateral relaxation length, m (0.1)\n"
      "  -Length.AlignTrq <x>  aligning relaxation length, m (0.1)\n"
      "  -InflPres <x>      inflation pressure of a Magic Formula 6.x tire, Pa (the tire's own)\n"
      "  -RollResist <kind> <x>  rolling resistance TrqLoad, TrqVelocity, FLoad or FVelocity\n"
      "                     and its factor (TrqLoad 0.01)\n"
      "  (-RimRadius, named by the usage text, is not an option: the rim radius is\n"
      "  NomRadius - NomWidth * AspectRatio unless the tire gives it)\n"
      "\n"
      "grid of conversion and scans (presets -convert / -scan and -scangrid):\n"
      "  -nFLoad <i>        wheel loads (32 / 5)\n"
      "  -FLoadMin <x>      smallest wheel load, N (0)\n"
      "  -FLoadMax <x>      largest wheel load, N (the tire's FLoadMax; 1.25 times the data's\n"
      "                     largest load for Magic Formula and spline tires)\n"
      "  -FLoad <x>         one wheel load only, N\n"
      "  -nSlip <i>         longitudinal slips (128 / 127)\n"
      "  -SlipMin <x>       smallest slip, - (-0.31)\n"
      "  -SlipMax <x>       largest slip, - (0.31)\n"
      "  -nAlpha <i>        slip angles (128 / 131)\n"
      "  -AlphaMin <x>      smallest slip angle, deg (-31)\n"
      "  -AlphaMax <x>      largest slip angle, deg (31)\n"
      "  -nCamber <i>       cambers (1)\n"
      "  -CamberMin <x>     smallest camber, deg (0)\n"
      "  -CamberMax <x>     largest camber, deg (0)\n"
      "  Magic Formula and spline tires bring their data's slip, slip-angle and\n"
      "  camber ranges as the defaults.\n"
      "  Loads below 0 become 0, angles beyond +-90 deg are clamped.\n"
      "  Every point runs at 50 km/h (13.89 m/s); a scan point is repeated until Fx\n"
      "  and Fy change by less than 0.5 N and Mz by less than 0.02 N*m.\n"
      "\n"
      "conversion corrections:\n"
      "  -AlphaCorr         remove the side force at zero slip angle by a lateral-speed offset\n"
      "  -noAlphaCorr       do not (default)\n"
      "  -noOffCorr         the same as -noAlphaCorr: the usage text calls it \"disable\n"
      "                     force/torque offset corrections\", but the zero-slip offsets of\n"
      "                     Fx, Fy and Mz are removed in every conversion\n"
      "\n"
      "fidelity check (after -convert unless -nofidelity, and -compare): the written\n"
      "table tire is loaded as a simulation loads it and driven with its source at the\n"
      "grid nodes and midpoints of three loads; one log line per characteristic with\n"
      "the largest and the RMS difference, one with the removed zero-slip offsets, and\n"
      "a warning with the likely cause when a difference exceeds 1 % of its peak\n"
      "\n"
      "timing run (-perf; other options as typed after it):\n"
      "  evaluates at FLoadMin 5000 N, SlipMin 0.05, AlphaMin 5 deg, CamberMin 2 deg\n"
      "  and 100 km/h (Magic Formula and spline tires: their data's minima unless typed)\n"
      "\n"
      "axis system and signs: x forward along the wheel heading, y to the left, z up;\n"
      "the wheel load Fz is positive when the tire is compressed; slip (vRot - vx) / |vx|\n"
      "is positive when driving; the slip angle atan(vy / |vx|) is positive for a positive\n"
      "lateral speed, where a tire gives a negative side force Fy and a positive aligning\n"
      "torque Mz (printed as Tz). Forces act on the wheel at the contact point.\n"
      "\n"
      "exit status: 0 success; 1 after the usage text (-h, or no words); 2 when the run\n"
      "logged an error (an unknown option or -RollResist kind among them; the errors\n"
      "are in the log on standard output).\n",
      stdout);
  fflush(stdout);
}

// Returns 0 after --help or --version, 1 after the usage text or an unknown -RollResist kind, and
// -1 when the words were read to the end. -1 does not mean that they were right: mistakes are
// found in the log and its error count.
int Cmd_Parse(int argc, const char *const *argv) {
  // --help and --version answer alone, before any other word is looked at.
  for (int i = 1; i < argc; i++) {
    // This pass looks at every word, also at one that stands where a value belongs: "-of --help"
    // prints the help and does not name an output file. Nothing in Settings or Util has been
    // changed by then.
    if (std::strcmp(argv[i], "--help") == 0) {
      Cmd_Help();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      printf("rolbench %s\n", ROLBENCH_VERSION);
      fflush(stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    // Whether a following word exists; the branches that step to argv[++i] for one value depend on
    // it to stay inside the array.
    const bool hasNext = i + 1 < argc;

    if (word[0] != '-') {
      // The two names are set together wherever an input is given, so InFNameOrig keeps the typed
      // name if InFName is later pointed at something else. A file whose name starts with '-'
      // cannot be given as a bare word, but -if takes the next word whatever it starts with.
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
        // The next word is taken as the value even if it starts with '-', as negative limits need:
        // "-SlipMin -0.31". It is also used up when Number refuses it, so in "-nSlip abc" the word
        // abc is not read again as an input file. The setting then keeps what it had.
        if (!hasNext) {
          MissingValue(word, "a value");
        } else if (Number(word, argv[++i], &x)) {
          o.apply(Settings, x);
        }
        break;
      }
    }
    if (known) continue;

    // These four take exactly one name. Finding out first that the name is missing gives a message
    // that says so; the branches further down would otherwise pass the word on to UnknownOption.
    const bool nameOption = std::strcmp(word, "-of") == 0 || std::strcmp(word, "-ofbin") == 0 ||
                            std::strcmp(word, "-if") == 0 || std::strcmp(word, "-report") == 0;
    if (nameOption && !hasNext) {
      MissingValue(word, "a file name");
    } else if (std::strcmp(word, "-compare") == 0 && i + 2 >= argc) {
      MissingValue(word, "two tire files");
      // Ends the loop, so that a single word left over is not taken as the input file. With
      // "-compare a.tire" argc is 3 and i is 1, so i + 2 reaches argc: one file is missing, and
      // a.tire is dropped.
      i = argc;
    } else if (std::strcmp(word, "-RollResist") == 0 && i + 2 >= argc) {
      MissingValue(word, "a kind and a value");
      i = argc;
    } else if (hasNext && std::strcmp(word, "-of") == 0) {
      Util.OutFName = Path_ToSlash(argv[++i]);
      // One word serves both uses: the parameter set written by a conversion and the name prefix
      // of the scan files. Which one counts depends on the mode, which may still change with a
      // later word.
      Util.ScanOutFName = Util.OutFName;
    } else if (hasNext && std::strcmp(word, "-ofbin") == 0) {
      Util.BinOutFName = Path_ToSlash(argv[++i]);
    } else if (hasNext && std::strcmp(word, "-eval") == 0) {
      // The points file; the scan preset gives the forward speed of the points without Vx.
      Util.mode = UM_Eval;
      Settings_Preset(&Settings, UP_Scan);
      Util.EvalInFName = Path_ToSlash(argv[++i]);
    } else if (hasNext && std::strcmp(word, "-report") == 0) {
      Util.ReportFName = Path_ToSlash(argv[++i]);
    } else if (i + 2 < argc && std::strcmp(word, "-compare") == 0) {
      // The first tire is the input: its grid is the grid of the check.
      Util.mode = UM_Compare;
      Settings_Preset(&Settings, UP_Convert);
      // Tire A becomes the ordinary input, so a bare word or -if further right replaces it like
      // any other input name; tire B stays.
      Util.InFName = Util.InFNameOrig = Path_ToSlash(argv[++i]);
      Util.CompareFName = Path_ToSlash(argv[++i]);
    } else if (hasNext && std::strcmp(word, "-if") == 0) {
      Util.InFName = Util.InFNameOrig = Path_ToSlash(argv[++i]);
    } else if (i + 2 < argc && std::strcmp(word, "-RollResist") == 0) {
      const char *kindWord = argv[++i];
      const int kind = TireCommon_RollResistKind(kindWord);
      if (kind == 0) {
        // Unlike other mistakes this one stops the reading at once: the words after it are not
        // looked at, and the settings made so far remain.
        Log_Error(EC_General, "Uknown roll resistens kind '%s'", kindWord);
        return 1;
      }
      double factor = 0;
      // Kind and number have both been used up here, so the loop goes on behind them. The three
      // fields below are set together or not at all, and a bad number leaves the earlier rolling
      // resistance in place.
      if (!Number(word, argv[++i], &factor)) continue;
      Settings.RollResist.given = 1;
      Settings.RollResist.kind = kind;
      Settings.RollResist.factor = factor;
    } else {
      // Nothing tells whether an unknown option has a value, so only the word itself is passed
      // over and the next one is read on its own.
      UnknownOption(word);
    }
  }
  return -1;
}

// Reports its findings through the log alone and returns nothing; the count that Settings_Check
// gives back is not needed, since each refusal has been logged.
void Cmd_Check() {
  if (Util.InFName.empty()) Log_Error(EC_General, "Input file name missed");
  // The output name may be absent or given as an empty word, and both count as missing. Scans are
  // not asked for one because they fall back on the input name.
  if ((Util.mode == UM_Convert || Util.mode == UM_Eval) && (!Util.OutFName || Util.OutFName->empty())) {
    Log_Error(EC_General, "Output file name missed");
  }
  // A conversion can write a report unless -nofidelity was typed; of the other modes just -compare
  // can. So "-scan -report r.html" is refused, and so is "-convert -nofidelity -report r.html", in
  // whatever order the words came.
  if (!Util.ReportFName.empty() && (Util.mode == UM_Convert ? !Util.fidelity : Util.mode != UM_Compare)) {
    Log_Error(EC_General, "A report comes only with the fidelity check of -convert or -compare");
  }
  // Checks the typed values alone. Values that come from the tire need the other stage, with
  // false, once the settings have been completed.
  Settings_Check(true);
}
