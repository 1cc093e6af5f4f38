#include "rolbench/app/cmdline.h"
#include "rolbench/fileio/fileio.h"

int main(int argc, char **argv) {
  // Ctrl-C, SIGTERM and SIGHUP take the run's temporary files with them.
  File_InstallSignalCleanup();
  return App_Main(argc, argv);
}
