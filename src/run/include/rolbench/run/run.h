#pragma once

// One run of the tire data utility: the input probed and the tire loaded,
// the settings completed from it, and exactly one mode. Everything a run
// holds is in its request, its settings and the objects below, which the
// caller owns; the command line and the caller API both call Run_Execute.

#include <memory>
#include <string>

#include "rolbench/framework/parallel.h"
#include "rolbench/framework/tire.h"
#include "rolbench/run/settings.h"

// Registers the tire kinds of this system with the model registry, in the
// order Linear, RTTireLin, RTTire, TEVTIRE, MF6, MF52 (kinds not built in are
// left out), once per process; later calls do nothing. Safe from any thread.
void Run_RegisterKinds();

// The input of a run: the tire file as given, or the temporary parameter set
// that wraps a TYDEX measurement or a bare tire property file. The temporary
// file is removed when the record goes, if it is still the file the run made.
class RunInput {
 public:
  explicit RunInput(std::string given);
  ~RunInput();
  RunInput(const RunInput &) = delete;
  RunInput &operator=(const RunInput &) = delete;

  // Probes the input file: a TYDEX measurement (it holds "**MEASURCHANNELS")
  // or a tire property file ([MDI_HEADER] with FILE_TYPE 'tir') is wrapped
  // into a new temporary parameter file ("<input file>.<6 characters>.tmp" in
  // the temporary folder), which then becomes the file in use. Returns 1 when
  // the input is used as it is, 0 when it was wrapped, -1 after an EC_General
  // error (also for a property file without the [MDI_HEADER] that marks it).
  int Probe();

  // Removes the temporary file now (see the destructor), warning when it was
  // replaced during the run.
  void RemoveTemporary();

  const std::string &given() const { return given_; }  // the name as given
  const std::string &inUse() const { return inUse_; }  // the file the tire is read from

 private:
  std::string given_;
  std::string inUse_;
  std::string tmp_;                 // temporary file made by this run, empty when none
  unsigned long long tmpDev_ = 0;   // its device, to tell it from a later file of its name
  unsigned long long tmpIno_ = 0;   // its inode, likewise
  int tmpSlot_ = -1;                // its slot of removal on signals, -1 when none
};

// Completes the request's values from the loaded tire: values still at their
// default take the kind's own data (Magic Formula and spline tires: ranges,
// dimensions, relaxation lengths; Linear: relaxation lengths), then the
// common parameters; a Magic Formula tire's rolling resistance, unless
// given, becomes the TrqLoad factor of its free-rolling torque (a steady
// state of a copy at FNOMIN and the scan speed); then the load and angle
// ranges are clamped, a conversion's slips to -1 to 1 (with a log line when
// they were wider). A given
// inflation pressure is set on a Magic Formula tire first, as its lengths
// depend on it.
RunSettings Run_Complete(const RunRequest &request, TireSlot *tire);

// What a mode works on: the request, the completed settings, the input (and
// its contents as read, whose Description a conversion copies) and the
// loaded tire.
struct RunParts {
  const RunRequest &request;
  RunSettings &settings;
  const RunInput &input;
  tInfo *inputParams;
  TireSlot &tire;
  // The run's tire made afresh once, whose copies the threads drive (null:
  // every copy made afresh from the parameter set).
  TireTemplate *fresh = nullptr;
};

// Makes, in an empty slot, another tire like the run's (its file and its
// pressure), as fresh as when it was made, for another thread: from the
// run's template where it has one; 0, else a code of Tire_NewFromParams.
int Run_CopyTire(const RunParts &run, TireSlot *copy);

// Run_CopyTire for a tire and its settings before the run's parts exist.
int Run_CopyTireOf(const TireSlot &tire, const RunSettings &settings, TireSlot *copy);

// The modes: each returns 0, or -1 after it reported an error.
int Run_Convert(const RunParts &run);  // conversion and, unless -nofidelity, its check
int Run_Compare(const RunParts &run);  // fidelity check of the second tire against the input tire
int Run_Scan(const RunParts &run);     // the scan files of RM_Scan or RM_ScanGrid
int Run_Perf(const RunParts &run);     // the timing run and its STAT lines
int Run_Eval(const RunParts &run);     // the point evaluation into the -of file
// The fit of the -fit measurement into the -of property file, from the
// run's tire (a Magic Formula 6.x tire) or, with none, the built-in start values.
int Run_Fit(const RunRequest &request, const TireSlot *start);

// Reports a missing input name, a missing output name for a conversion or an
// evaluation, a report without a check, and the values given outside their
// range (Settings_Check); returns the number of errors.
long Run_CheckRequest(const RunRequest &request);

// Checks, before any reading or work, every output the request names: no
// two are one file, none is an input, and each can be created (its folder
// exists and may be written, the name is no folder nor other special file);
// for a scan, the folder of its files. Notes the request's inputs as read.
// Returns the number of errors (at most one, naming the file).
long Run_CheckOutputs(const RunRequest &request);

// Checks the request (Run_CheckRequest) and its outputs (Run_CheckOutputs),
// probes the input, reads it, creates the tire, completes and checks the
// settings, lists them when asked and runs the mode; at the end the tire and
// the temporary input are released. Everything goes to the calling thread's
// log. Returns 0, or -1 after an error was reported.
int Run_Execute(const RunRequest &request);
