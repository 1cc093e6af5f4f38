// The checks of the coefficients a Magic Formula tire divides by or runs at:
// physical bounds, numbers that are not finite, and zero pressures, for the
// 5.2 and the 6.1 example files.

#include <gtest/gtest.h>

#include <string>

#include "rolbench/infofile/infofile.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";

// The example with the value of one key replaced.
std::string WithValue(const std::string &file, const std::string &key, const std::string &value) {
  std::string text = ReadWholeFile(kExamples + file);
  const size_t at = text.find("\n" + key + " ");
  if (at == std::string::npos) return {};
  const size_t eq = text.find('=', at), end = text.find_first_of("$\n", eq);
  text.replace(eq + 1, end - eq - 1, " " + value + " ");
  return text;
}

TEST(MagicFormulaKeys, BoundsAndNumbersThatAreNotFinite) {
  struct Case {
    const char *file, *key, *value;
    std::string message;  // a line of the log, without the prefix "ERROR\t\tTire 0 MF52: "
  };
  const Case cases[] = {
      {"mf61_255_55R20.tir", "FNOMIN", "1e-320", "Vertical.FNOMIN = 9.99989e-321 must be at least 1"},
      {"mf52_205_60R15.tir", "FNOMIN", "0.5", "Vertical.FNOMIN = 0.5 must be at least 1"},
      {"mf61_255_55R20.tir", "FNOMIN", "-inf", "FNOMIN in [VERTICAL] of '@' is '-inf', not a finite number"},
      {"mf52_205_60R15.tir", "FNOMIN", "nan", "FNOMIN in [VERTICAL] of '@' is 'nan', not a finite number"},
      {"mf61_255_55R20.tir", "PCX1", "inf", "PCX1 in [LONGITUDINAL_COEFFICIENTS] of '@' is 'inf', not a finite number"},
      // An optional key with its default: the written nan is an error, not the default.
      {"mf61_255_55R20.tir", "QSY1", "nan", "QSY1 in [ROLLING_COEFFICIENTS] of '@' is 'nan', not a finite number"},
      {"mf52_205_60R15.tir", "PDX1", "1e400", "PDX1 in [LONGITUDINAL_COEFFICIENTS] of '@' is '1e400', not a finite number"},
      {"mf61_255_55R20.tir", "UNLOADED_RADIUS", "0.0005", "Dim.UNLOADED_RADIUS = 0.0005 must be at least 0.001"},
      {"mf52_205_60R15.tir", "RIM_RADIUS", "1e-9", "Dim.RIM_RADIUS = 1e-09 must be at least 0.001"},
      {"mf61_255_55R20.tir", "LONGVL", "1e-5", "Model.LONGVL = 1e-05 must be at least 0.001"},
      {"mf61_255_55R20.tir", "VERTICAL_STIFFNESS", "1e-310", "Vertical.VERTICAL_STIFFNESS = 1e-310 is too small to divide by"},
      {"mf61_255_55R20.tir", "INFLPRES", "0", "OPERATING_CONDITIONS.INFLPRES isn't allowed to be zero"},
      {"mf61_255_55R20.tir", "INFLPRES", "-1", "OPERATING_CONDITIONS.INFLPRES must be positive"},
      {"mf61_255_55R20.tir", "NOMPRES", "1e-315", "OPERATING_CONDITIONS.NOMPRES is too small to divide by"},
  };
  for (const Case &c : cases) {
    const TempFolder dir;
    const std::string text = WithValue(c.file, c.key, c.value);
    ASSERT_FALSE(text.empty()) << c.key;
    const std::string tir = dir.Write("t.tir", text);
    LogCapture log;
    InfoHandle p;
    Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
    Info_SetString(p, "AdamsPropertyFile", "t.tir");
    void *tire = MF_New(p, dir.path().string().c_str(), 0, TS_Left);
    EXPECT_EQ(tire, nullptr) << c.key << " = " << c.value;
    MF_Delete(tire);
    std::string want = c.message;
    if (const size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, tir);
    EXPECT_NE(log.text.find("ERROR\t\tTire 0 MF52: " + want + "\n"), std::string::npos)
        << c.key << " = " << c.value << "\n" << log.text;
    // One message for the value, not a second one about what it was replaced with.
    EXPECT_EQ(log.text.find("isn't allowed to be zero"), c.message.find("isn't allowed to be zero") == std::string::npos
                                                             ? std::string::npos
                                                             : log.text.find("isn't allowed to be zero"))
        << log.text;
  }
}

}  // namespace
