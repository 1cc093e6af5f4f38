#include "rolbench/app/run.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/log/log.h"
#include "rolbench/spline_tire/tevtire.h"

int main(int argc, char **argv) {
  // Ctrl-C, SIGTERM and SIGHUP take the run's temporary files with them.
  File_InstallSignalCleanup();
  int status = 0;
  try {
    status = App_Run(argc, argv);
  } catch (const st_Exit &e) {
    // The spline-tire library ends the process this way; the end of the run
    // still removes the temporary input and flushes the log.
    status = e.status;
  }
  App_End();
  // A run that logged an error fails, so that scripts can tell.
  if (Log_ErrorCount() > 0) status = 2;
  return status;
}
