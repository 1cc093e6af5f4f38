#pragma once

// Start-up, run sequence and end of the tire data utility.

// Registers the tire kinds of this system with the model registry, in the
// order Linear, RTTireLin, RTTire, TEVTIRE, MF6, MF52 (kinds not built in are
// left out).
void App_RegisterKinds();

// Start-up and command line: sets up the log, the settings and the program
// state, registers the kinds and parses the words; after a clean parse runs
// Run_Sequence. Returns 1 after the usage text or an unknown rolling-resistance
// kind, else 0; the program exits with 2 instead whenever an error was logged.
// App_End must follow.
int App_Run(int argc, const char *const *argv);

// Probes the input file: a TYDEX measurement (it holds "**MEASURCHANNELS")
// or a tire property file ([MDI_HEADER] with FILE_TYPE 'tir') is wrapped into
// a new temporary parameter file beside it, the input name with ".tmp", which
// then becomes the input. Returns 1 when the input is used as it is, 0 when it
// was wrapped, -1 after an EC_General error (also when the temporary name is
// taken, which is then left untouched, and for a property file without the
// [MDI_HEADER] that marks it); the run ends on -1.
int Input_Probe();

// Removes the temporary input file this run created, if it is still the same
// file, and forgets it.
void Input_RemoveTemporary();

// Probes the input, reads it, creates the tire, completes and clamps the
// settings, lists them with -c and runs the mode. Returns at the end of the
// run or at the first failure, which it has reported.
void Run_Sequence();

// Fills the settings whose given flag is 0 from the data record of a loaded
// Magic Formula or spline tire, after announcing the request in the log; other
// kinds are left alone.
void Run_CompleteFromKind();

// Completes the settings whose given flag is 0 from the loaded tire: first
// from the kind's own data (Run_CompleteFromKind), then from its common
// parameters (RimRadius from the completed radius, width and aspect ratio);
// then clamps the load and angle ranges.
void Run_CompleteSettings();

// End of every run: removes the temporary input file the run created, destroys the input and
// the output parameter sets and flushes the log.
void App_End();
