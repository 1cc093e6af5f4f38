#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"

// What one run of the rolbench program left behind.
struct ProgramRun {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the program with the words in the folder cwd (the current folder when
// empty) and collects its exit status and both output streams.
inline ProgramRun RunProgram(const std::vector<std::string> &words, const std::filesystem::path &cwd = {}) {
  namespace fs = std::filesystem;
  static int serial = 0;
  const fs::path base = fs::temp_directory_path() / ("rolbench_run_" + std::to_string(getpid()) + "_" +
                                                     std::to_string(serial++));
  const std::string outPath = base.string() + ".out";
  const std::string errPath = base.string() + ".err";

  std::vector<std::string> argvText{ROLBENCH_BINARY};
  argvText.insert(argvText.end(), words.begin(), words.end());
  std::vector<char *> argv;
  for (std::string &w : argvText) argv.push_back(w.data());
  argv.push_back(nullptr);

  ProgramRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fo = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fo < 0 || fe < 0 || dup2(fo, 1) < 0 || dup2(fe, 2) < 0) _exit(127);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return run;
}
