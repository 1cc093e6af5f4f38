#include "log/log.h"

int main() {
  Log_Init();
  Log_Flush();
  return 0;
}
