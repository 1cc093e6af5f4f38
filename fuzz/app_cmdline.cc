// Splits the input at NUL bytes into command-line words and parses them into
// fresh settings, then checks the values; the parse must end with a status or
// go on, and never read past the words it was given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_log.h"
#include "rolbench/app/settings.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzSilentLog();
  Settings_Init(&Settings);
  Util_Reset();

  std::vector<std::string> words{"rolbench"};
  std::string word;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);

  // Each word is its own allocation, so reading past one is caught.
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  const int status = Cmd_Parse(static_cast<int>(argv.size()), argv.data());
  // -1 go on, 0 after --help or --version, 1 after -h or a refused word.
  if (status != -1 && status != 0 && status != 1) __builtin_trap();
  if (status == -1) Cmd_Check();
  if (status == -1) {
    Rig_Count(Settings.nSlip.value);
    Settings_List();
  }
  return 0;
}
