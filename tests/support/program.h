#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"

// What one run of the rolbench program left behind.
struct ProgramRun {
  int status = -1;  // exit status, -1 when the program did not exit normally
  int signal = 0;   // the signal that ended the program, 0 when it exited
  std::string out;  // standard output
  std::string err;  // standard error
};

// How a run is started besides its words.
struct ProgramOptions {
  std::filesystem::path cwd;                                // folder to run in; the current one when empty
  std::vector<std::pair<std::string, std::string>> env;     // environment variables set for the run
  long long fileSizeLimit = -1;                             // largest file the run may write, bytes; -1: no change
};

// A run started in the background; WaitProgram collects it.
struct StartedProgram {
  pid_t pid = -1;
  std::string outPath;  // file receiving standard output
  std::string errPath;  // file receiving standard error
};

// Starts the program with the words and returns at once.
inline StartedProgram StartProgram(const std::vector<std::string> &words, const ProgramOptions &opt = {}) {
  namespace fs = std::filesystem;
  static int serial = 0;
  const fs::path base = fs::temp_directory_path() / ("rolbench_run_" + std::to_string(getpid()) + "_" +
                                                     std::to_string(serial++));
  StartedProgram started;
  started.outPath = base.string() + ".out";
  started.errPath = base.string() + ".err";

  std::vector<std::string> argvText{ROLBENCH_BINARY};
  argvText.insert(argvText.end(), words.begin(), words.end());
  std::vector<char *> argv;
  for (std::string &w : argvText) argv.push_back(w.data());
  argv.push_back(nullptr);

  started.pid = fork();
  if (started.pid == 0) {
    const int fo = open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fo < 0 || fe < 0 || dup2(fo, 1) < 0 || dup2(fe, 2) < 0) _exit(127);
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(127);
    for (const auto &[name, value] : opt.env) setenv(name.c_str(), value.c_str(), 1);
    if (opt.fileSizeLimit >= 0) {
      const rlim_t limit = static_cast<rlim_t>(opt.fileSizeLimit);
      const struct rlimit r = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return started;
}

// Waits for a started run and collects its exit status and both output streams.
inline ProgramRun WaitProgram(const StartedProgram &started) {
  ProgramRun run;
  int wstatus = 0;
  if (started.pid > 0 && waitpid(started.pid, &wstatus, 0) == started.pid) {
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  }
  run.out = ReadWholeFile(started.outPath);
  run.err = ReadWholeFile(started.errPath);
  std::filesystem::remove(started.outPath);
  std::filesystem::remove(started.errPath);
  return run;
}

// Runs the program with the words and collects its exit status and both output streams.
inline ProgramRun RunProgram(const std::vector<std::string> &words, const ProgramOptions &opt) {
  return WaitProgram(StartProgram(words, opt));
}

// Runs the program with the words in the folder cwd (the current folder when empty).
inline ProgramRun RunProgram(const std::vector<std::string> &words, const std::filesystem::path &cwd = {}) {
  ProgramOptions opt;
  opt.cwd = cwd;
  return RunProgram(words, opt);
}
