/*
 * Turns the command line into a RunRequest and the outcome of the run into an exit status.
 * App_Main opens a log context, lets Cmd_Parse change a default request word by word, then has the
 * request checked and executed. The parse draws on two lists, the numeric settings from
 * Run_ValueOptions and the local table of flags, modes and file names. Most bad words are only
 * logged and the parse goes on; the log's error count then decides whether the run starts and
 * whether the status becomes 2.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "rolbench/app/cmdline.h"
#include "rolbench/run/run.h"
#include "rolbench/spline_tire/tevtire.h"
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
  // A word can parse and still give an infinity or a NaN. *x already holds that value when false
  // is returned, so callers may use it only after true.
  if (!std::isfinite(*x)) {
    Log_Error(EC_General, "Option '%s': the value '%s' is out of range\n", option, word);
    return false;
  }
  return true;
}

// Only logs. The parse goes on after it, and the raised error count later keeps App_Main from
// executing the request.
void MissingValue(const char *option, const char *what) {
  Log_Error(EC_General, "Option '%s' needs %s\n", option, what);
}

// Most threads a run may ask for: far beyond any machine's cores, it only
// keeps a typing error from starting thousands.
constexpr int kMaxThreads = 1024;

// A mode: the mode itself and the grid preset its option resets the grid to.
void SetMode(RunRequest &r, RunMode mode, RunPreset preset) {
  // The last mode option wins, and its preset overwrites grid values typed before it: "-nSlip 20
  // -scan" runs with the preset's slip count, "-scan -nSlip 20" with 20.
  r.mode = mode;
  Run_Preset(&r.values, preset);
}

// The options besides the value options of the settings (Run_ValueOptions):
// flags, options with one or two words after them. apply gets those words.
struct Option {
  // Compared as a whole, leading dash included, unlike the value options, whose names are stored
  // without the dash.
  const char *word;
  // Cmd_Parse checks that this many words are left before it calls apply, so apply may read
  // args[0] up to args[words - 1] without a test of its own.
  int words;             // words taken after the option
  // Stays empty for flags: with 0 words the check for missing ones cannot fail.
  const char *missing;   // what the message says is missing when they are not there
  // Applies the option; false when the parse must end now with *status.
  bool (*apply)(RunRequest &r, const char *const *args, int *status);
};

// File names from the command line pass through here, bare words included, so a new file option
// should use it too. r.args keeps the words as typed.
std::string Name(const char *word) { return Path_ToSlash(word); }

// Searched only after the value options, so a word found in both lists would be taken as a value
// option. The one-line flags return the value of their assignment, which is true and lets the
// parse go on.
const Option kOptions[] = {
    {"-v", 0, "", [](RunRequest &r, const char *const *, int *) { return r.verbose = true; }},
    {"-c", 0, "", [](RunRequest &r, const char *const *, int *) { return r.list = true; }},
    {"-csv", 0, "", [](RunRequest &r, const char *const *, int *) { return r.csv = true; }},
    {"-convert", 0, "",
     [](RunRequest &r, const char *const *, int *) {
       SetMode(r, RM_Convert, RP_Convert);
       return true;
     }},
    {"-scan", 0, "",
     [](RunRequest &r, const char *const *, int *) {
       SetMode(r, RM_Scan, RP_Scan);
       return true;
     }},
    {"-scangrid", 0, "",
     [](RunRequest &r, const char *const *, int *) {
       // Shares the preset of -scan; the two differ only in the mode.
       SetMode(r, RM_ScanGrid, RP_Scan);
       return true;
     }},
    {"-perf", 0, "",
     [](RunRequest &r, const char *const *, int *) {
       SetMode(r, RM_Perf, RP_Perf);
       return true;
     }},
    {"-nofidelity", 0, "",
     [](RunRequest &r, const char *const *, int *) {
       r.fidelity = false;
       return true;
     }},
    {"-AlphaCorr", 0, "",
     [](RunRequest &r, const char *const *, int *) {
       Run_Give(r.values.AlphaCorr, 1);
       return true;
     }},
    {"-noAlphaCorr", 0, "",
     [](RunRequest &r, const char *const *, int *) {
       Run_Give(r.values.AlphaCorr, 0);
       return true;
     }},
    // The offset corrections stay on; only the side-force correction goes off.
    {"-noOffCorr", 0, "",
     [](RunRequest &r, const char *const *, int *) {
       Run_Give(r.values.AlphaCorr, 0);
       return true;
     }},
    {"-of", 1, "a file name",
     [](RunRequest &r, const char *const *a, int *) {
       r.out = Name(a[0]);
       return true;
     }},
    {"-ofbin", 1, "a file name",
     [](RunRequest &r, const char *const *a, int *) {
       r.bin = Name(a[0]);
       return true;
     }},
    {"-if", 1, "a file name",
     [](RunRequest &r, const char *const *a, int *) {
       // The same field is set by a bare word, by -fitfrom and by the first tire of -compare, so
       // whichever comes last on the command line is the input.
       r.input = Name(a[0]);
       return true;
     }},
    {"-report", 1, "a file name",
     [](RunRequest &r, const char *const *a, int *) {
       r.report = Name(a[0]);
       return true;
     }},
    // The points file; the scan preset gives the forward speed of the points without Vx.
    {"-eval", 1, "a file name",
     [](RunRequest &r, const char *const *a, int *) {
       // The points file has its own field, so the tire still has to come from -if or a bare word.
       SetMode(r, RM_Eval, RP_Scan);
       r.evalPoints = Name(a[0]);
       return true;
     }},
    // The measurement; the start tire, when given, is the input.
    {"-fit", 1, "a file name",
     [](RunRequest &r, const char *const *a, int *) {
       SetMode(r, RM_Fit, RP_Scan);
       r.fitMeasurement = Name(a[0]);
       return true;
     }},
    {"-fitfrom", 1, "a file name",
     [](RunRequest &r, const char *const *a, int *) {
       // Leaves the mode alone: without -fit it acts just as -if does.
       r.input = Name(a[0]);
       return true;
     }},
    // The first tire is the input: its grid is the grid of the check.
    {"-compare", 2, "two tire files",
     [](RunRequest &r, const char *const *a, int *) {
       SetMode(r, RM_Compare, RP_Convert);
       // A bare word after -compare replaces this first tire, not the second one.
       r.input = Name(a[0]);
       r.compareWith = Name(a[1]);
       return true;
     }},
    {"-j", 1, "a number of threads",
     [](RunRequest &r, const char *const *a, int *) {
       double n = 0;
       // True although the word was refused: the error is logged, r.threads keeps its value and
       // the rest of the command line is still read.
       if (!Number("-j", a[0], &n)) return true;
       // The range tests must come first, because converting a double outside the range of int is
       // undefined; here the cast sees only 1 to 1024. It then finds fractions: 2.5 becomes 2,
       // which differs from 2.5, and is refused.
       if (n < 1 || n > kMaxThreads || n != static_cast<int>(n)) {
         Log_Error(EC_General, "Invalid value %g of -j: it must be a whole number from 1 to %d", n, kMaxThreads);
         return true;
       }
       r.threads = static_cast<int>(n);
       return true;
     }},
    {"-RollResist", 2, "a kind and a value",
     [](RunRequest &r, const char *const *a, int *status) {
       const int kind = TireCommon_RollResistKind(a[0]);
       // Unlike a bad number, an unknown kind ends the parse at once with status 1. App_Main then
       // raises that to 2, because an error was logged.
       if (kind == 0) {
         Log_Error(EC_General, "Uknown roll resistens kind '%s'", a[0]);
         *status = 1;
         return false;
       }
       double factor = 0;
       // Nothing has been stored yet, so a bad factor leaves the earlier kind, factor and origin
       // together as they were.
       if (!Number("-RollResist", a[1], &factor)) return true;
       r.values.RollResist.origin = SO_Given;
       r.values.RollResist.kind = kind;
       r.values.RollResist.factor = factor;
       return true;
     }},
};

}  // namespace

// Goes to standard error, while Cmd_Help writes to standard output. Neither ends the process; the
// callers choose the status.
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

void Cmd_Help() {
  printf("rolbench %s - tire data utility\n", ROLBENCH_VERSION);
  // Written with fputs because the text holds bare percent signs, as in "1 % of its peak", which
  // printf would read as conversions. Only the version line above needs a format.
  fputs(
      "usage: rolbench [mode] [options] tirefile\n"
      "\n"
      "The tire file is a tire parameter set (.tire, a converted .rt), a bare Magic\n"
      "Formula property file (.tir) or a raw TYDEX measurement; the last two are\n"
      "wrapped for the run into a temporary parameter set <file name>.<6 characters>.tmp\n"
      "in the temporary folder ($TMPDIR, else /tmp), removed at the end.\n"
      "Options are read from left to right: a mode option resets the grid to its\n"
      "preset, so grid options belong after it. Angles are typed in degrees.\n"
      "\n"
      "modes:\n"
      "  -convert           table tire: RTTire parameter set (-of) and binary table file (default)\n"
      "  -scan              two-dimensional scans: four sweep files per wheel load and camber\n"
      "  -scangrid          three-dimensional scan: one file per load and camber, one block per slip angle\n"
      "  -perf              timing run: one evaluation per 1 ms over 10000 s simulated, four STAT lines\n"
      "  -compare <A> <B>   fidelity check of tire B against tire A on A's grid (a table\n"
      "                     tire's own axes, else the conversion grid)\n"
      "                     (-of <name>: both tires' values at every check point)\n"
      "  -eval <points.csv> steady states at the rows of a CSV file (columns Fz [N], kappa,\n"
      "                     alpha [rad], gamma [rad], optional Vx [m/s] and p [Pa]) into the\n"
      "                     -of CSV file, 17 significant digits\n"
      "  -fit <meas.csv>    Magic Formula 6.1 fit of a measurement (the columns of -eval with\n"
      "                     the measured Fx, Fy, Mz, optional Mx, My) into the -of property file\n"
      "                     (-fitfrom <start.tir>: start values and fixed coefficients)\n"
      "\n"
      "files and output:\n"
      "  -if <name>         input tire file (a bare word is the input too; the last one wins)\n"
      "  -of <name>         output parameter set of -convert; name prefix of the scan files\n"
      "                     (default for scans: the input name)\n"
      "  -ofbin <name>      binary table file named in BinFName (default: from the -of name)\n"
      "  -report <name>     fidelity report of -convert or -compare, or fit report of -fit:\n"
      "                     .html a page with plots,\n"
      "                     .json the figures\n"
      "  -nofidelity        no fidelity check of the written table tire after -convert\n"
      "  -j <n>             threads of -convert, its check, -compare and -eval (the cores the\n"
      "                     process may use); the files are the same for every n\n"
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

// Returns -1 when the run should go on, otherwise the exit status to end with: 0 after --help or
// --version, 1 after -h or an unknown -RollResist kind. Logged errors do not show in the result,
// so the caller has to ask the log. The request is changed in place and may be partly filled when
// the parse ends early.
int Cmd_Parse(int argc, const char *const *argv, RunRequest *request) {
  // --help and --version answer alone, before any other word is looked at.
  for (int i = 1; i < argc; i++) {
    // This pass does not know which words are values, so "-of --help" prints the help and does not
    // name a file. The request is still untouched on return.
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
  RunRequest &r = *request;
  // All words are kept, the program name in argv[0] included, though the parse itself starts at 1.
  r.args.assign(argv, argv + argc);
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    // Value words of options do not reach this test, since their option has already stepped over
    // them. An empty word counts as an input name too, as its first character is the terminator
    // and not a dash.
    if (word[0] != '-') {
      r.input = Name(word);
      continue;
    }
    // Read in its turn, unlike --help: "-if -h" takes it as a file name, and errors from words
    // before it are already logged, which makes the final status 2 and not 1.
    if (std::strcmp(word, "-h") == 0) {
      Cmd_Usage();
      return 1;
    }

    // Shared by both searches below; if neither sets it, the word is reported as unknown.
    bool known = false;
    for (const RunValueOption &o : Run_ValueOptions()) {
      // The names carry no dash, hence word + 1. An entry not meant for the command line is passed
      // over and can still match in kOptions or end as unknown.
      if (!o.onCommandLine || word[0] != '-' || std::strcmp(word + 1, o.name) != 0) continue;
      // Set before the value is looked at, so that a missing or malformed value gives one error
      // and not a second one about an unknown option.
      known = true;
      double x = 0;
      if (i + 1 >= argc) {
        MissingValue(word, "a value");
      } else if (Number(word, argv[++i], &x)) {
        // Reached only with a finite number. Angles are typed in degrees but stored in radians: 31
        // becomes about 0.541. The ++i in the condition above has consumed the value word even if
        // it was refused, so in "-nSlip abc" the abc is not then taken as the input file, and in
        // "-AlphaMin -5" the -5 is not read as an option.
        o.apply(r.values, o.degrees ? x * kDegToRad : x);
      }
      break;
    }
    if (known) continue;

    for (const Option &o : kOptions) {
      if (std::strcmp(word, o.word) != 0) continue;
      known = true;
      // The last word needed is argv[i + words], which must lie below argc. With argc 4 and
      // -compare at 2, 2 + 2 reaches 4 and the pair is incomplete; -of at 2 needs only argv[3] and
      // passes.
      if (i + o.words >= argc) {
        MissingValue(word, o.missing);
        // A missing pair of words ends the command line: what follows cannot be told apart.
        if (o.words > 1) i = argc;
        break;
      }
      // Used only when apply returns false. An apply that did so without setting it would return
      // -1, which the caller reads as go on.
      int status = -1;
      // Taken before i moves, as it must point at the word right after the option. For "-compare A
      // B" at 1, args starts at 2, i becomes 3 and the loop goes on at 4.
      const char *const *args = argv + i + 1;
      i += o.words;
      if (!o.apply(r, args, &status)) return status;
      break;
    }
    // The parse continues, so several wrong options are reported in one run. A value typed after
    // an unknown option is then read as a word of its own.
    if (!known) Log_Error(EC_General, "Unknown option '%s'\n", word);
  }
  return -1;
}

int App_Main(int argc, const char *const *argv) {
  // Declared before the scope that refers to it, so that the scope is destroyed first.
  LogContext log;
  const LogScope scope(log);
  Log_Init();
  int status = 0;
  try {
    // Returns straight from here, past the flush and the error count below, so the status stays 1.
    if (argc < 2) {
      Cmd_Usage();
      return 1;
    }
    RunRequest request = Run_DefaultRequest();
    status = Cmd_Parse(argc, argv, &request);
    if (status < 0) {
      // The -1 only means go on and must not become the exit status.
      status = 0;
      // The request's names and values are checked even after a bad option, so that one run reports all.
      Run_CheckRequest(request);
      // The count covers both the parse and the check, so a request with any logged error is not
      // executed. Errors of the run itself are picked up by the count after the try block.
      if (Log_ErrorCount() == 0) Run_Execute(request);
    }
  } catch (const st_Exit &e) {
    // The spline-tire library ends the process this way; the run has removed its temporary input.
    status = e.status;
  }
  // Placed after the catch, so that the log is also flushed when the spline-tire library gave up.
  Log_Flush();
  // A run that logged an error fails, so that scripts can tell.
  if (Log_ErrorCount() > 0) status = 2;
  // An error overrides whatever was set before: the 1 of an unknown -RollResist kind and the
  // status carried by st_Exit both become 2. Without one, they pass unchanged.
  return status;
}
