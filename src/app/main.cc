#include "app/run.h"

int main(int argc, char **argv) {
  const int status = App_Run(argc, argv);
  App_End();
  return status;
}
