#pragma once

// The command line of the tire data utility: its parser, which fills a run
// request, the usage text and the help, and the program's run.

#include "rolbench/run/settings.h"

// Writes the usage text to standard error.
void Cmd_Usage();

// Writes the full help (--help) to standard output: the usage line, every
// option with its unit and default, the exit statuses and the axis and sign
// convention.
void Cmd_Help();

// Parses the words after the program name into the request (which starts as
// the caller made it, normally Run_DefaultRequest()), reporting unknown
// options and bad values in the log; the words go into request->args.
// Returns -1 when the run may go on, or the exit status when the process
// must end now (1 after -h or an unknown rolling-resistance kind, 0 after
// --help or --version, which print and end the run wherever they stand).
int Cmd_Parse(int argc, const char *const *argv, RunRequest *request);

// The program: sets up the log, parses the words and runs the request.
// Returns the exit status: 1 after the usage text (no words, -h) or an
// unknown rolling-resistance kind, 2 when the run logged an error, else 0.
int App_Main(int argc, const char *const *argv);
