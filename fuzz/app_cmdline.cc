// Splits the input at NUL bytes into command-line words and parses them into
// a fresh request, then checks and lists its values; the parse must end with
// a status or go on, never read past the words it was given, and leave a
// thread count the run can take.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_log.h"
#include "rolbench/app/cmdline.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/run/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzSilentLog();
  RunRequest request = Run_DefaultRequest();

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
  const int status = Cmd_Parse(static_cast<int>(argv.size()), argv.data(), &request);
  // -1 go on, 0 after --help or --version, 1 after -h or a refused word.
  if (status != -1 && status != 0 && status != 1) __builtin_trap();
  // 0: the cores the process may use; otherwise -j's range.
  if (request.threads < 0 || request.threads > 1024) __builtin_trap();
  if (status == -1) {
    if (request.args != words) __builtin_trap();
    Settings_Check(request.values, true);
    Rig_Count(request.values.Slip.n.value);
    RunSettings settings;
    settings.values = request.values;
    Settings_List(settings, request.input, request.out);
  }
  return 0;
}
