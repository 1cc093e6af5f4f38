#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rolbench/app/cmdline.h"
#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"
#include "rolbench/run/run.h"
#include "support/log_capture.h"

// Base of the utility's tests: each test starts from the default request, an
// empty tire slot and a log of its own (captured in `log`), and ends with the
// tire deleted, also when an assertion ended it early. A test fails when the
// log counted an error it did not announce with ExpectErrors().
class AppTest : public ::testing::Test {
 protected:
  AppTest() { Run_RegisterKinds(); }

  // Also a restart: a test that tries several command lines calls it between them.
  void SetUp() override {
    request = Run_DefaultRequest();
    settings = RunSettings{};
    Tire_Delete(&tire);
    tire = TireSlot{};
  }

  void TearDown() override {
    if (!errorsExpected_) {
      EXPECT_EQ(Log_ErrorCount(), 0) << "errors in the log:\n" << log.text;
    }
    Tire_Delete(&tire);
    // A test's own stand-in tire has no Delete; drop whatever it left in the slot.
    tire = TireSlot{};
  }

  // The test provokes errors and checks them itself.
  void ExpectErrors() { errorsExpected_ = true; }

  // Parses the words as if they followed the program name into `request`; Cmd_Parse's result.
  int Parse(std::vector<const char *> words) {
    words.insert(words.begin(), "rolbench");
    return Cmd_Parse(static_cast<int>(words.size()), words.data(), &request);
  }

  // Loads the file into `tire` as a run does after probing; Tire_New's result.
  int LoadTire(const std::string &file) { return Tire_New(&tire, file.c_str(), 0, TS_Left); }

  // Completes the request from the loaded tire into `settings`.
  void Complete() { settings = Run_Complete(request, &tire); }

  // What a mode works on: the request, the settings, the input named by the
  // request (not probed) and the tire.
  RunParts Parts() {
    input_ = std::make_unique<RunInput>(request.input);
    return RunParts{request, settings, *input_, tire.params, tire};
  }

  LogCapture log;
  RunRequest request;
  RunSettings settings;
  TireSlot tire{};

 private:
  std::unique_ptr<RunInput> input_;
  bool errorsExpected_ = false;
};
