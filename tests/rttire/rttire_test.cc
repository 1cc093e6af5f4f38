/*
 * Tests the tire model from its parameter file to the forces and torques it returns. Load puts a
 * parameter fixture and a fresh table file into a temporary folder and reads the keys, Create
 * builds the instance from them, and Step computes one result that is compared with closed
 * formulas for the same tables. Changes to the keys must come before Create, which reads them. The
 * instance keeps relaxation and stand-still states between steps, so the order of steps matters
 * when the time step is not zero.
 */
#include "rolbench/rttire/rttire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "rolbench/framework/path.h"
#include "support/log_capture.h"
#include "support/steady_compare.h"
#include "support/tire_slot.h"
#include "test_util.h"

namespace {

// The test tables, exactly bilinear over loads 0 .. 10000 N, so the table
// lookups equal these formulas (arguments clamped to the x2 ranges):
//   lateral  L(Fz, Y) = -10 Fz Y + 0.05 Fz   (Y in [-1, 1])
//   accel    A(Fz, X) =  10 Fz X             (X in [0, 1])
//   brake    B(Fz, X) =   8 Fz X             (X in [-1, 0])
//   align    T(Fz, Y) = 0.1 Fz Y + 0.002 Fz  (Y in [-1, 1])
double L(double Fz, double Y) { return -10 * Fz * std::clamp(Y, -1.0, 1.0) + 0.05 * Fz; }
double A(double Fz, double X) { return 10 * Fz * std::clamp(X, 0.0, 1.0); }
double B(double Fz, double X) { return 8 * Fz * std::clamp(X, -1.0, 0.0); }
double T(double Fz, double Y) { return 0.1 * Fz * std::clamp(Y, -1.0, 1.0) + 0.002 * Fz; }

// Two loads by two x2 points are enough because the formulas are bilinear. The load runs fastest:
// in the lateral table the second value belongs to 10000 N and Y = -1, giving -10 * 10000 * -1 +
// 0.05 * 10000 = 100500. At load 0 the values are zero.
std::string TestTables(ByteOrder o) {
  const uint8_t present[5] = {0, 1, 1, 1, 1};
  return TableFileHeader(o, 2, 1, present) + EquidistantRecord(o, 0, 10000, 2, -1, 1, 2, {0, 100500, 0, -99500}) +
         EquidistantRecord(o, 0, 10000, 2, 0, 1, 2, {0, 0, 0, 100000}) +
         EquidistantRecord(o, 0, 10000, 2, -1, 0, 2, {0, -80000, 0, 0}) +
         EquidistantRecord(o, 0, 10000, 2, -1, 1, 2, {0, -980, 0, 1020});
}

// Lies between the table loads 0 and 10000 N, so the results depend on interpolation over the
// load.
constexpr double kFz = 4000;

class Model : public ::testing::Test {
 protected:
  // The folder path is kept in two forms: with the slash for composing file names, and without it
  // as the folder argument of RTTire_New.
  void SetUp() override {
    dirSlash = folder / "";
    dir = dirSlash.substr(0, dirSlash.size() - 1);
    Load("v3.rt");
  }
  // rt is null when the last Create failed, which RTTire_Delete has to accept.
  void TearDown() override { RTTire_Delete(rt); }

  // Copies a parameter-file fixture beside fresh test tables and reads it.
  void Load(const std::string &fixture) {
    // The copy has the same name for every fixture and overwrites the previous one, so a test can
    // switch from version 3 to version 2 halfway. The current instance is not touched and keeps
    // its old parameters until Create is called.
    std::filesystem::copy_file(std::string(ROLBENCH_TEST_DATA) + "/rttire/" + fixture, dirSlash + "T.rt",
                               std::filesystem::copy_options::overwrite_existing);
    WriteWholeFile(dirSlash + "tables.bin", TestTables(ByteOrder::Little));
    // A new handle drops the keys that a test has changed or deleted since the last Load.
    params = InfoHandle();
    ASSERT_EQ(InfoFile_Read(params, (dirSlash + "T.rt").c_str(), "Tire"), 0);
    // Discards messages from reading the parameter file, so that a later check sees those of the
    // creation alone.
    log.Take();
  }

  // Deletes the previous instance first and then stores the new result, null included, so TearDown
  // never deletes an instance twice. Pointers from an earlier call are invalid afterwards.
  RTTire *Create(int side = 1) {
    RTTire_Delete(rt);
    rt = static_cast<RTTire *>(RTTire_New(params, dir.c_str(), 0, side));
    return rt;
  }

  // One step at the given wheel motion and load.
  TireIF Step(double vx, double vy, double vRot, double dt = 0, double mu = 1, double camber = 0,
              int phase = TP_TestRig) {
    // Inputs that are not set here stay zero. With omega and trqArm at 0 the rolling resistance
    // torque of the version 3 fixture vanishes, so the other tests see the table forces
    // undisturbed. The default dt of 0 gives the steady result and also sets the relaxation states
    // to it.
    TireIF IF{};
    IF.vx = vx;
    IF.vy = vy;
    IF.vRot = vRot;
    IF.muRoad = mu;
    IF.camber = camber;
    // The third force component is an input, the wheel load; the other two are results.
    IF.Frc[2] = kFz;
    IF.phase = phase;
    EXPECT_EQ(RTTire_Calc(rt, &IF, dt), 0);
    return IF;
  }

  std::string Err(const std::string &text) { return "ERROR\t\t" + text + "\n"; }
  std::string File() const { return dirSlash + "T.rt"; }

  LogCapture log;
  TempFolder folder;
  std::string dirSlash, dir;
  InfoHandle params;
  RTTire *rt = nullptr;
};


TEST_F(Model, Version3Keys) {
  ASSERT_NE(Create(), nullptr) << log.text;
  EXPECT_EQ(log.Take(), "");
  EXPECT_EQ(rt->version, 3);
  EXPECT_EQ(rt->common.tireNo, 0);
  EXPECT_EQ(rt->common.side, 1);
  EXPECT_EQ(rt->common.KinRollRadius, 0.29);
  EXPECT_EQ(rt->common.RadialStiffness, 210000);
  EXPECT_EQ(rt->common.RadialDamping, 5000);
  // Derived from the nominal radius, the aspect ratio and the width: 0.31 - 0.5 * 0.2 gives 0.21.
  EXPECT_DOUBLE_EQ(rt->common.RimRadius, 0.31 - 0.5 * 0.2);
  EXPECT_EQ(rt->common.FLoadMax, 8000);
  EXPECT_EQ(rt->common.RollResistKind, RR_TrqLoad);
  EXPECT_EQ(rt->common.RollResistFactor, 0.01);
  EXPECT_EQ(rt->muTable, 1);
  EXPECT_EQ(rt->lenLong, 0.05);
  EXPECT_EQ(rt->lenSide, 0.1);
  EXPECT_EQ(rt->lenAlign, 0.008);  // 0.004 in the file is raised to the shortest length
  EXPECT_EQ(rt->kLong, 1.0);
  EXPECT_EQ(rt->kSide, 1.0);
  EXPECT_EQ(rt->kAlign, 1.0);
  EXPECT_EQ(rt->inclin2Alpha, 0.0);
  EXPECT_EQ(rt->inclin2TrqX, 0.0);
  EXPECT_EQ(rt->vMinSlip, 0.25);
  EXPECT_EQ(rt->standStill.vMax, 0.25);
  EXPECT_EQ(rt->mirrored, 0);
  EXPECT_EQ(rt->tableKind, RTT_KindLinear);
  for (int s = RTT_Lateral; s < RTT_nSlots; ++s) EXPECT_NE(rt->tables[s].lin, nullptr);
}

TEST_F(Model, RTTireLinIsTheSameModel) {
  Info_SetString(params, "FileIdent", "Veltrane-Tire-RTTireLin 3");
  ASSERT_NE(Create(), nullptr) << log.text;
  EXPECT_EQ(rt->version, 3);
  const TireIF IF = Step(20, 20 * std::tan(0.1), 20);
  EXPECT_NEAR(IF.Frc[1], -L(kFz, 0.1), 1e-3);
}

TEST_F(Model, SideDecidesMirroring) {
  struct Case {
    const char *sideKey;  // null: no Side key
    int side;
    int mirrored;
  };
  // A left tire is mirrored unless side is 1, and a right tire unless side is -1, so side 0
  // mirrors both. A centre tire and one without the key are not mirrored.
  const Case cases[] = {
      {"left", 1, 0},  {"left", 0, 1},   {"left", -1, 1},  {"right", 1, 1}, {"right", 0, 1},
      {"right", -1, 0}, {"center", 0, 0}, {"center", 1, 0}, {nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    if (c.sideKey != nullptr) {
      Info_SetString(params, "Side", c.sideKey);
    } else {
      // The key has to be deleted because the cases before it have left a value in the same
      // handle.
      Info_DeleteKey(params, "Side");
    }
    ASSERT_NE(Create(c.side), nullptr);
    EXPECT_EQ(rt->mirrored, c.mirrored) << (c.sideKey ? c.sideKey : "(none)") << " " << c.side;
  }
}

TEST_F(Model, WrongIdentification) {
  struct Case {
    const char *ident;
    std::string message;  // %s: the parameter file
  };
  // Syntax, kind and version are told apart by their messages. A missing version number is read as
  // 0 and has a wording of its own. These refusals log one line, without the general line about
  // failed initialization that follows key and table errors.
  const Case cases[] = {
      {"Veltrane-Tyre-RTTire 3",
       "Tire 0 RTTire: Wrong syntax in tire kind information (FileIdent=Veltrane-Tyre-RTTire 3, file '%s')"},
      {"Veltrane-Tire-MF52 3",
       "Tire 0 RTTire: Tire with wrong Kind (got 'Veltrane-Tire-MF52 3', expected 'RTTire 3', file '%s')"},
      {"Veltrane-Tire-RTTire 4",
       "Tire 0 RTTire: Tire model 'RTTire' with wrong version (got 4, expected 3, file '%s')"},
      {"Veltrane-Tire-RTTire 1",
       "Tire 0 RTTire: Tire model 'RTTire' with wrong version (got 1, expected 3, file '%s')"},
      {"Veltrane-Tire-RTTire", "Tire 0 RTTire: Tire model 'RTTire' unsupported version (got 0, expected 3, file '%s')"},
  };
  for (const Case &c : cases) {
    Info_SetString(params, "FileIdent", c.ident);
    EXPECT_EQ(Create(), nullptr) << c.ident;
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, File());
    EXPECT_EQ(log.Take(), Err(expected));
  }
}

TEST_F(Model, MissingRequiredKeys) {
  for (const char *key : {"BinFName", "muRoad"}) {
    // Reloading brings back the key deleted in the previous round, so one key at a time is
    // missing.
    Load("v3.rt");
    Info_DeleteKey(params, key);
    EXPECT_EQ(Create(), nullptr) << key;
    EXPECT_EQ(log.Take(), Err("No entry '" + std::string(key) + "', file '" + File() + "'") +
                              Err("Tire 0 RTTire: Initialization failed, file '" + File() + "'"));
  }
}

TEST_F(Model, CommonKeyErrorSkipsTheTableFile) {
  Info_DeleteKey(params, "RollResist.Factor");
  // With the table file gone, an attempt to read it would add a line about a file that can't be
  // opened. The exact log below proves that a key error ends the creation before that.
  std::filesystem::remove(dirSlash + "tables.bin");
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(log.Take(), Err("No entry 'RollResist.Factor', file '" + File() + "'") +
                            Err("Tire 0 RTTire: Initialization failed, file '" + File() + "'"));
}

TEST_F(Model, TableFileErrorsFailCreation) {
  std::filesystem::remove(dirSlash + "tables.bin");
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(log.Take(), Err("Can't open RTTire BinFile ('" + dirSlash + "tables.bin')") +
                            Err("Tire 0 RTTire: Initialization failed, file '" + File() + "'"));
  // An unknown table kind is refused without a reader message.
  std::string bytes = TestTables(ByteOrder::Little);
  // The table kind is stored at offset 168, and this is its lowest byte in little-endian order.
  // Since the reader stays silent here, the creation has to log the failure itself.
  bytes[168] = 9;
  WriteWholeFile(dirSlash + "tables.bin", bytes);
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(log.Take(), Err("Tire 0 RTTire: Initialization failed, file '" + File() + "'"));
}

TEST_F(Model, RegisteredTwiceAndFoundThroughTireNew) {
  RTTire_Register();
  for (const char *kind : {"RTTireLin", "RTTire"}) {
    const TireModel *m = Model_Lookup(MC_Tire, kind);
    ASSERT_NE(m, nullptr) << kind;
    EXPECT_EQ(m->VersionId, 3);
    // Files of version 2 are accepted as well, which the version 2 fixture relies on.
    EXPECT_EQ(m->CompatVersionId, 2);
    EXPECT_EQ(m->New, &RTTire_New);
    EXPECT_EQ(m->Calc, &RTTire_Calc);
    EXPECT_EQ(m->Delete, &RTTire_Delete);
    EXPECT_EQ(m->OnNew, nullptr);
    EXPECT_EQ(m->OwnContact, 0);
  }
  // A parameter file data/Tire/X naming Mapping/X.bin reads data/Tire/Mapping/X.bin.
  std::filesystem::create_directories(dirSlash + "data/Tire/Mapping");
  std::filesystem::copy_file(std::string(ROLBENCH_TEST_DATA) + "/rttire/v3.rt", dirSlash + "data/Tire/X");
  std::string text = ReadWholeFile(dirSlash + "data/Tire/X");
  text.replace(text.find("tables.bin"), 10, "Mapping/X.bin");
  WriteWholeFile(dirSlash + "data/Tire/X", text);
  // The table name is resolved against the folder of the parameter file, not the working
  // directory. Big-endian tables are used here, so this load also covers the order that Load does
  // not write.
  WriteWholeFile(dirSlash + "data/Tire/Mapping/X.bin", TestTables(ByteOrder::Big));
  OwnedTireSlot slot;
  ASSERT_EQ(Tire_New(&slot, (dirSlash + "data/Tire/X").c_str(), 0, 1), TN_Ok) << log.text;
  auto *loaded = static_cast<RTTire *>(slot.instance);
  EXPECT_EQ(loaded->common.initialised, 1);
  EXPECT_NE(loaded->tables[RTT_Align].lin, nullptr);
}

TEST_F(Model, Version2Keys) {
  Load("v2.rt");
  ASSERT_NE(Create(), nullptr) << log.text;
  EXPECT_EQ(log.Take(), "");
  EXPECT_EQ(rt->version, 2);
  EXPECT_EQ(rt->common.KinRollRadius, 0.28);
  EXPECT_EQ(rt->common.RadialStiffness, 190000);
  EXPECT_EQ(rt->common.RadialDamping, 4000);
  EXPECT_EQ(rt->common.RollResistKind, RR_FLoad);
  EXPECT_EQ(rt->common.RollResistFactor, 0.012);
  EXPECT_EQ(rt->common.FLoadMax, 7000);
  EXPECT_EQ(rt->common.NomWidth, 0.21);
  EXPECT_EQ(rt->common.NomRadius, 0.32);
  EXPECT_DOUBLE_EQ(rt->common.RimRadius, 0.32 - 0.6 * 0.21);
  EXPECT_EQ(rt->muTable, 0.9);
  EXPECT_EQ(rt->inclin2Alpha, 0.1);
  EXPECT_EQ(rt->inclin2TrqX, 0);
  EXPECT_EQ(rt->vMinSlip, 0.5);
  // The stored reciprocal of vMinSlip, 1 / 0.5; both must change together.
  EXPECT_EQ(rt->vMinSlipInv, 2);
  EXPECT_EQ(rt->vMinAlpha, 0.25);
  EXPECT_EQ(rt->cStandStillLong, 0.01);
  EXPECT_EQ(rt->cStandStillSide, 0.001);  // 0.0001 in the file, raised
  EXPECT_EQ(rt->lenLong, 0.02);            // LongFrc.Length defaults to lLF
  EXPECT_EQ(rt->lenSide, 0.3);
  EXPECT_EQ(rt->lenAlign, 0.1);
  EXPECT_EQ(rt->mirrored, 0);  // version 2 has no Side
}

// Two faults are put in at once: the reader must go on after the first, so that one attempt
// reports both before the creation fails.
TEST_F(Model, Version2Errors) {
  Load("v2.rt");
  Info_DeleteKey(params, "FrictionCoefficient");
  Info_SetString(params, "RollResist.Kind", "Bogus");
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(log.Take(), Err("Unknown tire roll resist kind 'Bogus' for key 'RollResist.Kind'") +
                            Err("No entry 'FrictionCoefficient', file '" + File() + "'") +
                            Err("Tire 0 RTTire: Initialization failed, file '" + File() + "'"));
}


// With vRot equal to vx there is no longitudinal slip, and vy = 20 tan(a) makes the slip angle
// exactly a. At 0.1 the lateral table gives -4000 + 200 = -3800, so Fy is 3800 N, and Tz is 40 + 8
// = 48 Nm. At -0.1 Fy is -4200 N: the load term makes the two sides unequal, which the mirroring
// test needs.
TEST_F(Model, PureLateralSlip) {
  ASSERT_NE(Create(), nullptr);
  for (double a : {0.1, -0.1, 0.3}) {
    const TireIF IF = Step(20, 20 * std::tan(a), 20);
    EXPECT_NEAR(IF.alpha, a, 1e-12);
    EXPECT_EQ(IF.slip, 0);
    // theta = pi/2: Fx vanishes; Fy = -L(Fz, alpha) (the table holds the reversed side force).
    EXPECT_NEAR(IF.Frc[0], 0, 1e-9) << a;
    EXPECT_NEAR(IF.Frc[1], -L(kFz, a), 1e-3) << a;
    EXPECT_NEAR(IF.Trq[2], T(kFz, a), 1e-4) << a;
    EXPECT_EQ(IF.Frc[2], kFz);
    EXPECT_EQ(IF.rRoll, 0.29);
  }
}

TEST_F(Model, PureLongitudinalSlip) {
  ASSERT_NE(Create(), nullptr);
  // The slip is (22 - 20) / 20 = 0.1, which reads 10 * 4000 * 0.1 = 4000 N from the accelerating
  // table. At 18 m/s the slip is -0.1 and the braking table gives -3200 N.
  const TireIF drive = Step(20, 0, 22);
  EXPECT_DOUBLE_EQ(drive.slip, 0.1);
  EXPECT_NEAR(drive.Frc[0], A(kFz, 0.1), 1e-3);
  EXPECT_NEAR(drive.Frc[1], 0, 1e-9);
  EXPECT_NEAR(drive.Trq[2], 0, 1e-9);
  const TireIF brake = Step(20, 0, 18);
  EXPECT_NEAR(brake.Frc[0], B(kFz, -0.1), 1e-3);
  EXPECT_NEAR(brake.Frc[1], 0, 1e-9);
}

TEST_F(Model, CombinedSlip) {
  ASSERT_NE(Create(), nullptr);
  const double s = 0.1, a = 0.1;
  const TireIF IF = Step(20, 20 * std::tan(a), 22);
  // Both slips are joined into one length r, here about 0.141, and a direction theta of about
  // 0.787 rad. The longitudinal table is read at r itself, the lateral and aligning tables at the
  // angle rho = asin(r), about 0.1414. Cosine and sine of theta then share the results out between
  // the two directions.
  const double r = std::sqrt(std::pow(std::cos(a) * s, 2) + std::pow(std::sin(a), 2));
  const double theta = std::asin(std::sin(a) / r);
  const double rho = std::asin(r);
  EXPECT_NEAR(IF.Frc[0], std::cos(theta) * A(kFz, r), 1e-3);
  EXPECT_NEAR(IF.Frc[1], -std::sin(theta) * L(kFz, rho), 1e-3);
  EXPECT_NEAR(IF.Trq[2], std::sin(theta) * T(kFz, rho), 1e-4);
}

TEST_F(Model, FrictionScalesTheTables) {
  ASSERT_NE(Create(), nullptr);
  // mu = 0.5: the table is read at twice the slip (clamped at 1) and scaled by one half.
  EXPECT_NEAR(Step(20, 0, 32, 0, 0.5).Frc[0], 0.5 * A(kFz, 1.2), 1e-3);
  EXPECT_NEAR(Step(20, 0, 32, 0, 1.0).Frc[0], A(kFz, 0.6), 1e-3);
  // The angle 0.1 is read at 0.1 / 0.5 = 0.2, where the table holds -7800, and half of that gives
  // 3900 N. The force is no smaller than at full friction because the angle is still in the linear
  // range of the table.
  EXPECT_NEAR(Step(20, 20 * std::tan(0.1), 20, 0, 0.5).Frc[1], -0.5 * L(kFz, 0.2), 1e-3);
  // Zero friction: far outside the tables, times zero.
  for (const TireIF &IF : {Step(20, 0, 24, 0, 0), Step(20, 20 * std::tan(0.2), 20, 0, 0)}) {
    EXPECT_EQ(IF.Frc[0], 0);
    EXPECT_EQ(std::fabs(IF.Frc[1]), 0);
    EXPECT_EQ(std::fabs(IF.Trq[2]), 0);
  }
}

TEST_F(Model, CamberAndScaleFactors) {
  // The keys take effect in Create, so they are all set before it.
  Info_SetString(params, "InclinAngle2Alpha", "0.5");
  Info_SetString(params, "InclinAngle2Trq_x", "0.02");
  Info_SetString(params, "SideFrc.Stiffness", "0.5");
  Info_SetString(params, "AlignTrq.Stiffness", "2");
  Info_SetString(params, "LongFrc.Stiffness", "0.25");
  ASSERT_NE(Create(), nullptr);
  const TireIF IF = Step(20, 0, 20, 0, 1, 0.1);
  // Camber 0.1 rad adds 0.05 rad of slip angle.
  EXPECT_NEAR(IF.Frc[1], -0.5 * L(kFz, 0.05), 1e-3);
  EXPECT_NEAR(IF.Trq[2], 2 * T(kFz, 0.05), 1e-4);
  EXPECT_NEAR(IF.Trq[0], std::sin(0.1) * 0.02 * kFz, 1e-9);
  EXPECT_NEAR(Step(20, 0, 22).Frc[0], 0.25 * A(kFz, 0.1), 1e-3);
}

TEST_F(Model, MirroredTablesForTheOtherSide) {
  // The same angle of 0.1 gives 4200 N and 32 Nm here, against 3800 N and 48 Nm without mirroring.
  // The load terms of the tables cause this difference; purely odd tables would hide a missing
  // reflection.
  ASSERT_NE(Create(0), nullptr);
  ASSERT_EQ(rt->mirrored, 1);
  // The characteristic is reflected: Fy(alpha) = -Fy_left(-alpha), likewise Tz.
  const double a = 0.1;
  const TireIF IF = Step(20, 20 * std::tan(a), 20);
  EXPECT_NEAR(IF.Frc[1], L(kFz, -a), 1e-3);
  EXPECT_NEAR(IF.Trq[2], -T(kFz, -a), 1e-4);
}

TEST_F(Model, DrivingBackwards) {
  ASSERT_NE(Create(), nullptr);
  // Rolling backwards with a lateral speed: the side force points as forwards with the same vy.
  const TireIF side = Step(-20, 20 * std::tan(0.1), -20);
  EXPECT_NEAR(side.Frc[1], -L(kFz, 0.1), 1e-3);
  // Tread faster than the wheel backwards: the force pushes backwards.
  const TireIF drive = Step(-20, 0, -22);
  // The sign of the force selects the table, not driving or braking: rolling backwards, a driven
  // wheel reads the braking table and gets -3200 N.
  EXPECT_NEAR(drive.Frc[0], B(kFz, -0.1), 1e-3);
  // Tread slower than the wheel backwards: the force pushes forwards.
  const TireIF brake = Step(-20, 0, -18);
  EXPECT_NEAR(brake.Frc[0], A(kFz, 0.1), 1e-3);
}

TEST_F(Model, Relaxation) {
  // A fresh instance starts with its states at zero, so the first step shows the share moved
  // directly: 2/3 of 3800 N, about 2533 N.
  ASSERT_NE(Create(), nullptr);
  const double vy = 20 * std::tan(0.1);
  // vx 20 m/s: k = 1/20, lenSide 0.1: the step moves 0.01 / (0.005 + 0.01) of the way.
  EXPECT_NEAR(Step(20, vy, 20, 0.01).Frc[1], 2.0 / 3 * -L(kFz, 0.1), 1e-3);
  EXPECT_NEAR(rt->frcYState, 2.0 / 3 * -L(kFz, 0.1), 1e-3);
  // dt 0 sets the states to the values; a slow step then moves half the way (k = 0.1).
  Step(8, 8 * std::tan(0.1), 8, 0);
  EXPECT_NEAR(rt->frcYState, -L(kFz, 0.1), 1e-3);
  // At 8 m/s 1 / vx would be 0.125, but k is held at 0.1, so the share is 0.01 / (0.01 + 0.01) =
  // 0.5. With no slip at all the target is zero, although the table holds 200 N at angle 0, so
  // 1900 N remain.
  EXPECT_NEAR(Step(8, 0, 8, 0.01).Frc[1], 0.5 * -L(kFz, 0.1), 1e-3);
  // The test-rig step of 1e8 s settles at once.
  EXPECT_NEAR(Step(20, 0, 22, 1e8).Frc[0], A(kFz, 0.1), 1e-3);
}

TEST_F(Model, RollingResistance) {
  struct Case {
    const char *kind;
    double trqArm, omega, vRot;
    double dFx, Ty;  // change of Fx against the table force, Ty
  };
  // The two Trq kinds act on Ty in proportion to trqArm, for example -0.01 * 4000 * 0.3 = -12 Nm,
  // and leave Fx alone. The two F kinds reduce Fx instead, by 40 N for the load and 0.6 N for
  // omega = 60, and leave Ty at zero.
  const Case cases[] = {
      {"TrqLoad", 0.3, 0, 22, 0, -0.01 * kFz * 0.3},
      {"TrqLoad", 0, 0, 22, 0, 0},
      {"TrqVelocity", 0.3, 60, 22, 0, -0.01 * 60 * 0.3},
      {"FLoad", 0.3, 0, 22, -0.01 * kFz, 0},
      {"FVelocity", 0.3, 60, 22, -0.01 * 60, 0},
      {"none", 0.3, 60, 22, 0, 0},
  };
  for (const Case &c : cases) {
    Info_SetString(params, "RollResist.Kind", c.kind);
    ASSERT_NE(Create(), nullptr) << c.kind;
    // The record is filled by hand because Step does not set omega and trqArm.
    TireIF IF{};
    IF.vx = 20;
    IF.vRot = c.vRot;
    IF.muRoad = 1;
    IF.omega = c.omega;
    IF.trqArm = c.trqArm;
    IF.Frc[2] = kFz;
    RTTire_Calc(rt, &IF, 0);
    EXPECT_NEAR(IF.Frc[0], A(kFz, 0.1) + c.dFx, 1e-3) << c.kind;
    EXPECT_NEAR(IF.Trq[1], c.Ty, 1e-9) << c.kind;
  }
}

TEST_F(Model, RollingResistanceFadesAtStandStill) {
  ASSERT_NE(Create(), nullptr);
  TireIF IF{};
  // The same load and arm give -12 Nm at speed, so -6 Nm are expected here. Without the fade the
  // torque would stay at full size on a wheel that hardly turns.
  IF.vx = 0.005;
  IF.vRot = 0.005;
  IF.muRoad = 1;
  IF.trqArm = 0.3;
  IF.Frc[2] = kFz;
  RTTire_Calc(rt, &IF, 0);
  // Half the torque at 0.005 m/s tread speed.
  EXPECT_NEAR(IF.Trq[1], 0.5 * -0.01 * kFz * 0.3, 1e-9);
  EXPECT_EQ(rt->standStillMode, 2);
}

TEST_F(Model, Version2Slip) {
  Load("v2.rt");
  ASSERT_NE(Create(), nullptr);
  // Slip is referred to the larger of both speeds; muTable 0.9 at road friction 0.9.
  const TireIF drive = Step(20, 0, 22, 0, 0.9);
  EXPECT_DOUBLE_EQ(drive.slip, 2.0 / 22);
  // The table gives 10 * 4000 * 2 / 22, about 3636 N. The rolling resistance of this fixture is a
  // force and takes off 0.012 * 4000 = 48 N.
  EXPECT_NEAR(drive.Frc[0], A(kFz, 2.0 / 22) - 0.012 * kFz, 1e-3);
  // Slip angle atan2(vy, vx); camber adds 0.1 times the camber.
  const TireIF side = Step(20, 20 * std::tan(0.1), 20, 0, 0.9, 0.2);
  // The reported angle leaves out the camber part: the table is read at 0.1 + 0.1 * 0.2 = 0.12,
  // but alpha stays 0.1.
  EXPECT_NEAR(side.alpha, 0.1, 1e-12);
  EXPECT_NEAR(side.Frc[1], -L(kFz, 0.12), 1e-3);
  EXPECT_EQ(rt->standStillMode, 0);
  // Below vMinSlip 0.5 m/s a time step blends into the stand-still state with
  // w = (0.5 - 0.2) / 0.5; the test rig's steady state keeps the textbook slip.
  const TireIF slow = Step(0.2, 0, 0.3, 0.01, 0.9, 0, TP_Sim);
  EXPECT_EQ(rt->standStillMode, 2);
  const double w = 0.6;
  // The first part is slip referred to vMinSlip, 0.1 / 0.5 = 0.2, weighted by 0.4. The second is
  // the stand-still constant 0.01 times the speed difference 0.1 times dt 0.01, weighted by 0.6.
  // Together they give 0.080006.
  EXPECT_NEAR(slow.slip, 0.1 / 0.5 * (1 - w) + 0.01 * 0.1 * 0.01 * w, 1e-12);
  const TireIF rig = Step(0.2, 0.2 * std::tan(0.1), 0.3, 1e8, 0.9);
  EXPECT_EQ(rt->standStillMode, 0);
  EXPECT_NEAR(rig.slip, 0.1 / 0.3, 1e-12);
  EXPECT_NEAR(rig.alpha, 0.1, 1e-12);
}

TEST_F(Model, UnsupportedVersionLeavesTheRecord) {
  ASSERT_NE(Create(), nullptr);
  // No file can lead to this version, since creation refuses it, so it is forced into the
  // instance. The byte comparison shows that the outputs are not even cleared on failure.
  rt->version = 5;
  TireIF IF{};
  IF.vx = 20;
  IF.vRot = 22;
  IF.Frc[2] = kFz;
  const TireIF before = IF;
  EXPECT_EQ(RTTire_Calc(rt, &IF, 0), -1);
  EXPECT_EQ(std::memcmp(&IF, &before, sizeof IF), 0);
  // Restored so that TearDown deletes the instance in the state in which it was created.
  rt->version = 3;
  RTTire_Delete(nullptr);
}

TEST_F(Model, BicubicTables) {
  // Constant cells: lateral 100, accelerating 200, braking -300, aligning 4.
  const auto cell = [](float c) {
    // After an 88-byte head come 16 coefficients, of which only the last, the constant term, is
    // not zero. The load of 4000 N lies far outside the unit cell and must still yield the
    // constant.
    Bytes b(ByteOrder_Native());
    b.U32(0).U32(1).U32(1).U32(0).F64(0).F64(0).F64(0).F64(0).F64(1).F64(1);
    b.Raw(std::string(8, '\0')).U32(64).Raw(std::string(12, '\0'));
    for (int k = 0; k < 15; ++k) b.F32(0);
    return b.F32(c).str();
  };
  const uint8_t present[5] = {0, 1, 1, 1, 1};
  WriteWholeFile(dirSlash + "tables.bin",
                 TableFileHeader(ByteOrder_Native(), 2, 2, present) + cell(100) + cell(200) + cell(-300) + cell(4));
  ASSERT_NE(Create(), nullptr) << log.text;
  EXPECT_EQ(rt->tableKind, RTT_KindCubic);
  EXPECT_NEAR(Step(20, 20 * std::tan(0.1), 20).Frc[1], -100, 1e-9);
  EXPECT_NEAR(Step(20, 0, 22).Frc[0], 200, 1e-9);
  EXPECT_NEAR(Step(20, 0, 18).Frc[0], -300, 1e-9);
  // The slip angle is negative, yet the torque keeps the sign of the table value. The sign enters
  // through the table argument and is not multiplied on afterwards.
  EXPECT_NEAR(Step(20, 20 * std::tan(-0.1), 20).Trq[2], 4, 1e-9);
}

}  // namespace

namespace {

TEST_F(Model, DirectSteadyStateEqualsTheSettledRig) {
  // Version 3 (StandStill.vMax 0.25 m/s) and version 2 (vMinSlip 0.5 m/s,
  // vMinAlpha 0.25 m/s), both sides, driving, backwards and below those
  // speeds, where a step off the test rig would blend into the stand-still states.
  struct Case {
    const char *file;
    int side;
  };
  // The loads run from zero to 12000 N, beyond the last table load of 10000 N, so both ways of
  // computing must also agree where the lookup is clamped.
  std::vector<SteadyPoint> points = SteadyPoints({20, -12}, {0, 2500, 9000, 12000}, {-0.4, -0.05, 0, 0.08, 1.5},
                                                 {-0.6, 0, 0.05, 0.3}, {0, 0.04}, 0.8);
  // The speed 0.1 is below the limits of both versions, while 0.4 is below the 0.5 m/s of version
  // 2 but above the 0.25 m/s of version 3.
  for (const SteadyPoint &p : SteadyPoints({0.1, 0.4}, {kFz}, {0, 0.05}, {0.04}, {0})) points.push_back(p);
  for (const Case &c : {Case{"v3.rt", 1}, Case{"v3.rt", -1}, Case{"v2.rt", 1}}) {
    SCOPED_TRACE(::testing::Message() << c.file << " side " << c.side);
    Load(c.file);
    ASSERT_NE(Create(c.side), nullptr) << log.text;
    // A second instance with the same parameters is needed because stepping changes the states
    // held in the instance, which must not reach the direct result.
    RTTire *other = static_cast<RTTire *>(RTTire_New(params, dir.c_str(), 0, c.side));
    ASSERT_NE(other, nullptr) << log.text;
    TireSlot direct{}, steps{};
    direct.model.Calc = steps.model.Calc = RTTire_Calc;
    // The direct slot alone gets the steady function; in the stepping slot it stays zero.
    direct.model.Steady = RTTire_Steady;
    direct.instance = rt;
    steps.instance = other;
    ExpectDirectEqualsSteps(&direct, &steps, points);
    RTTire_Delete(other);
  }
}

}  // namespace
