/*
 * Drives the logger through its public calls and compares the exact text and the running counts it
 * leaves behind. A LogCapture opens each test and collects the output; Take() hands over what has
 * gathered since the previous Take(), so each expectation covers only the latest calls. The order
 * of calls within a test matters, because counts and warning limits carry over from one step to
 * the next.
 */
#include "rolbench/log/log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"

namespace {

TEST(Log, WarningLimitTurnsTheFourthWarningIntoAnError) {
  LogCapture log;
  for (int i = 1; i <= 3; i++) Log_Warning(EC_Init, "w%d", i);
  EXPECT_EQ(log.Take(), "WARNING\t\tw1\nWARNING\t\tw2\nWARNING\t\tw3\n");
  EXPECT_EQ(Log_WarningCount(), 3);
  EXPECT_EQ(Log_ErrorCount(), 0);

  Log_Warning(EC_Init, "w4");
  EXPECT_EQ(log.Take(), "ERROR\t\tw4\nERROR\t\tToo many warnings\n");
  // Two ERROR lines came out but the count is 1: the "Too many warnings" notice is not counted.
  EXPECT_EQ(Log_ErrorCount(), 1);

  Log_Warning(EC_Init, "w5");
  EXPECT_EQ(log.Take(), "ERROR\t\tw5\n");
  EXPECT_EQ(Log_ErrorCount(), 2);
  EXPECT_EQ(Log_WarningCount(), 3);
}

TEST(Log, ClassActions) {
  // The warning window never restarts, so each test uses fresh classes.
  LogCapture log;
  Log_Error(6, "stored");
  EXPECT_EQ(log.Take(), "WARNING\t\tstored\n");
  EXPECT_EQ(Log_ErrorCount(), 0);
  EXPECT_EQ(Log_WarningCount(), 1);

  Log_Error(7, "pylon");
  Log_Warning(7, "pylon");
  EXPECT_EQ(log.Take(), "");
  EXPECT_EQ(Log_ErrorCount(), 0);
  EXPECT_EQ(Log_WarningCount(), 1);

  Log_Error(EC_Sim, "sim %d", 3);
  EXPECT_EQ(log.Take(), "ERROR\t\tsim 3\n");
  EXPECT_EQ(Log_ErrorCount(), 1);
}

TEST(Log, UndefinedClassesMapToGeneral) {
  LogCapture log;
  Log_Error(20, "x");
  EXPECT_EQ(log.Take(), "WARNING\tUndefined error class 20 mapped to EC_General\nERROR\t\tx\n");
  Log_Error(-1, "y");
  EXPECT_EQ(log.Take(), "WARNING\tUndefined error class -1 mapped to EC_General\nERROR\t\ty\n");
  // A null format is logged as the text "0".
  Log_Error(36, nullptr);
  EXPECT_EQ(log.Take(), "WARNING\tUndefined error class 36 mapped to EC_General\nERROR\t\t0\n");
  EXPECT_EQ(Log_ErrorCount(), 3);
}

TEST(Log, MessagesAreBufferedToWholeLines) {
  LogCapture log;
  Log_Message("abc");
  EXPECT_EQ(log.text, "");
  Log_Message("def\n");
  EXPECT_EQ(log.Take(), "\t\tabcdef\n");
  Log_Message("\tline %d: %s\n", 3, "Duplicate key.");
  EXPECT_EQ(log.Take(), "\tline 3: Duplicate key.\n");
  Log_Message("Initialize tire '%s'\n", "t.tir");
  EXPECT_EQ(log.Take(), "\t\tInitialize tire 't.tir'\n");
  // Counts calls, not lines: "abc" and "def\n" are two messages on one line.
  EXPECT_EQ(Log_MessageCount(), 4);
  EXPECT_EQ(Log_ErrorCount(), 0);
}

TEST(Log, LongTextIsCutAndLongLinesAreWrittenInPieces) {
  LogCapture log;
  std::string big(3000, 'x');
  Log_Error(EC_General, "%s", big.c_str());
  EXPECT_EQ(log.Take(), "ERROR\t\t" + std::string(2047, 'x') + "\n");

  Log_Message("%s", std::string(2000, 'a').c_str());
  Log_Message("%s\n", std::string(100, 'b').c_str());
  // The second piece gets its own two tabs mid-line, since the first went out without a newline.
  EXPECT_EQ(log.Take(), "\t\t" + std::string(2000, 'a') + "\t\t" + std::string(100, 'b') + "\n");
}

}  // namespace
