#pragma once

// Start-up, run sequence and end of the tire data utility.

// Registers the tire kinds of this system with the model registry, in the
// order Linear, RTTireLin, RTTire, TEVTIRE, MF6, MF52 (kinds not built in are
// left out).
void App_RegisterKinds();

// Start-up and command line: sets up the log, the settings and the program
// state, registers the kinds and parses the words; after a clean parse runs
// Run_Sequence. Returns the exit status (1 after the usage text or an unknown
// rolling-resistance kind, else 0). App_End must follow.
int App_Run(int argc, const char *const *argv);

// Reads the input, creates the tire, completes and clamps the settings, lists
// them with -c and runs the mode. Returns at the end of the run or at the
// first failure, which it has reported.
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

// End of every run: removes the temporary input file, destroys the input and
// the output parameter sets and flushes the log.
void App_End();
