#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "rolbench/app/rig.h"
#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"
#include "support/log_capture.h"

// Base of the utility's tests, which share one settings record, program state,
// test rig and log per process: each test starts from the default settings, a
// fresh program state and rig and a log of its own (captured in `log`), and
// ends with the tire deleted, both handles destroyed and a temporary input
// removed, also when an assertion ended it early. A test fails when the log
// counted an error it did not announce with ExpectErrors().
class AppTest : public ::testing::Test {
 protected:
  // The log capture has just started the counters afresh.
  AppTest() : nErrorStart_(Log_ErrorCount()) {}

  // Also a restart: a test that tries several command lines calls it between them.
  void SetUp() override {
    Settings_Init(&Settings);
    Util_Reset();
    Rig = RigPoint{};
  }

  void TearDown() override {
    if (!errorsExpected_) {
      EXPECT_EQ(Log_ErrorCount(), nErrorStart_) << "errors in the log:\n" << log.text;
    }
    Tire_Delete(&Util.Tire);
    // A test's own stand-in tire has no Delete; drop whatever it left in the slot.
    Util.Tire = TireSlot{};
    App_End();
  }

  // The test provokes errors and checks them itself.
  void ExpectErrors() { errorsExpected_ = true; }

  // Parses the words as if they followed the program name; Cmd_Parse's result.
  int Parse(std::vector<const char *> words) {
    words.insert(words.begin(), "rolbench");
    return Cmd_Parse(static_cast<int>(words.size()), words.data());
  }

  LogCapture log;

 private:
  long nErrorStart_;
  bool errorsExpected_ = false;
};
