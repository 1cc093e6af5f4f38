#include "rolbench/api/tire.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "rolbench/run/probe.h"
#include "rolbench/framework/rig.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/run/run.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/rttire/rttire.h"
#include "rolbench/spline_tire/adapter.h"

namespace rolbench {

namespace {

// Points a many-point evaluation takes at a time: columns that stay in the cache.
constexpr size_t kManyBlock = 1024;

RigInput ToRig(const SteadyInput &in) { return Rig_Input(in.speed, in.slip, in.alpha, in.camber, in.mu); }

void NotANumber(std::span<SteadyOutput> out) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  for (SteadyOutput &o : out) o = SteadyOutput{nan, nan, nan, nan, nan, nan, nan, nan, 0};
}

// The registered name of the slot's kind. Kinds that share one record (MF52
// and MF6) give the first name; a kind registered by someone else gives the
// word of its FileIdent. A property file's reader rewrites FileIdent, so the
// record decides where it can.
std::string KindWord(TireSlot &slot) {
  for (const char *name : {"Linear", "RTTire", "RTTireLin", "TEVTIRE", "MF52", "MF6"}) {
    const TireModel *m = Model_Lookup(MC_Tire, name);
    if (m != nullptr && m->New == slot.model.New && m->Calc == slot.model.Calc) return name;
  }
  return Model_KindFromFileIdent(slot.params, Model_ClassName(MC_Tire), -1, -1, nullptr).value_or("");
}

// A parameter-set key's value: its number when its text is one.
ParamValue KeyValue(tInfo *params, const std::string &key) {
  if (Info_KeyKind(params, key.c_str()) == Text_Key) {
    std::vector<std::string> lines;
    Info_GetText(params, key.c_str(), &lines);
    std::string text;
    for (const std::string &line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
  }
  const char *text = nullptr;
  if (Info_GetString(params, key.c_str(), &text) != 0 || text == nullptr) return std::string();
  double x = 0;
  if (Info_ParseDouble(text, &x) == 0) return x;
  return std::string(text);
}

// Runs a tire at the pressures of the points and puts its own pressure back
// at the end. Only a tire with a pressure is ever given one.
class PointPressure {
 public:
  PointPressure(void *instance, double own) : instance_(instance), own_(own), now_(own) {}
  ~PointPressure() { Set(0); }
  PointPressure(const PointPressure &) = delete;
  PointPressure &operator=(const PointPressure &) = delete;

  // p 0 is the tire's own pressure. False where the tire cannot run at p
  // (its pressure terms are not finite there); the pressure is then unchanged.
  bool Set(double p) {
    const double want = p != 0 ? p : own_;
    if (want == now_) return true;
    if (MF_SetPressure(instance_, want) < 0) return false;
    now_ = want;
    return true;
  }

 private:
  void *instance_;
  double own_;
  double now_;
};

// A field of SteadyInput with its unit and rule.
struct InputRule {
  const char *name;
  const char *unit;
  double SteadyInput::*field;
  bool (*keeps)(double x);
  const char *rule;
};

// A tread speed a hundred times the rolling speed is no rolling tire; a
// kind's slip lag keeps a share of any slip for a few steps, and a slip
// near the largest doubles would outlast the call in it.
constexpr double kMaxSlip = 100;

// A slip angle or camber at a right angle or beyond has no rolling wheel.
constexpr double kRightAngle = 1.5707963267948966;

const InputRule kInputRules[] = {
    {"Fz", " N", &SteadyInput::Fz, [](double x) { return TireParam_InRange(x, TPR_NotNegative); },
     "a finite number not below 0"},
    {"slip", "", &SteadyInput::slip, [](double x) { return std::fabs(x) <= kMaxSlip; },
     "a finite number of at most 100 in magnitude"},
    {"alpha", " rad", &SteadyInput::alpha, [](double x) { return std::fabs(x) < kRightAngle; },
     "a finite number below pi/2 in magnitude"},
    {"camber", " rad", &SteadyInput::camber, [](double x) { return std::fabs(x) < kRightAngle; },
     "a finite number below pi/2 in magnitude"},
    {"speed", " m/s", &SteadyInput::speed, [](double x) { return TireParam_InRange(x, TPR_Finite); },
     "a finite number"},
    {"mu", "", &SteadyInput::mu, [](double x) { return TireParam_InRange(x, TPR_Positive); },
     "a finite number above 0"},
};

// True when every force and torque of the output is finite.
bool Finite(const SteadyOutput &o) {
  for (double x : {o.Fx, o.Fy, o.Fz, o.Mx, o.My, o.Mz}) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

}  // namespace

void RegisterKinds() { Run_RegisterKinds(); }

Tire::Tire() = default;

Tire::~Tire() { Release(); }

// A moved-from string may keep its text, so it is cleared: an empty slot must go with an empty
// kind name.
Tire::Tire(Tire &&other) noexcept : slot_(std::move(other.slot_)), kind_(std::move(other.kind_)) { other.kind_.clear(); }

Tire &Tire::operator=(Tire &&other) noexcept {
  if (this != &other) {
    Release();
    slot_ = std::move(other.slot_);
    kind_ = std::move(other.kind_);
    other.kind_.clear();
  }
  return *this;
}

void Tire::Release() {
  if (slot_ != nullptr) Tire_Delete(slot_.get());
  slot_.reset();
  kind_.clear();
}

bool Tire::loaded() const { return slot_ != nullptr && slot_->instance != nullptr; }

const TireCommon *Tire::common() const {
  return loaded() ? static_cast<const TireCommon *>(slot_->instance) : nullptr;
}

bool Tire::magicFormula() const { return loaded() && slot_->model.New == &MF_New; }

double Tire::ownPressure() const {
  if (!magicFormula()) return 0;
  MFTireData d;
  MF_GetTireData(slot_->instance, &d);
  return d.InflPres;
}

ParamMap Tire::Parameters() const {
  ParamMap map;
  if (!loaded()) return map;
  for (const std::string &key : Info_ListKeys(slot_->params)) map.emplace(key, KeyValue(slot_->params, key));
  if (magicFormula()) {
    for (const MFCoefficient &c : MF_GetCoefficients(slot_->instance)) map.insert_or_assign(c.name, c.value);
    MFTireData d;
    MF_GetTireData(slot_->instance, &d);
    map.insert_or_assign("SlipStiffness", d.SlipStiffness);
    map.insert_or_assign("CorneringStiffness", d.CorneringStiffness);
    map.insert_or_assign("LongFrc.Length", d.LongRelaxLength);
    map.insert_or_assign("SideFrc.Length", d.LatRelaxLength);
  }
  map.insert_or_assign("KinRollRadius", common()->KinRollRadius);
  return map;
}

Status Tire::Load(const std::string &path) {
  CallLog log;
  Release();
  RegisterKinds();
  auto slot = std::make_unique<TireSlot>();
  int rc = 0;
  try {
    std::string text;
    if (Probe_ReadFile(path, &text) != 0) return log.Finish(kTireUnreadable);
    const ProbeKind kind = Probe_Classify(text);
    if (kind == PK_TireParams) {
      if (Probe_RefuseUnmarkedPropertyFile(path, text) != 0) return log.Finish(kTireUnreadable);
      rc = Tire_New(slot.get(), path.c_str(), 0, TS_Left);
    } else {
      const size_t slash = path.rfind('/');
      tInfo *params = Info_Create();
      for (const auto &[key, value] : Probe_WrapperKeys(kind, slash == std::string::npos ? path : path.substr(slash + 1))) {
        Info_SetString(params, key, value.c_str());
      }
      rc = Tire_NewFromParams(slot.get(), params, path.c_str(), 0, TS_Left);
    }
  } catch (const st_Exit &) {
    // The spline-tire library gives up this way after its fatal message.
    rc = TN_KindFailed;
  }
  if (rc != TN_Ok || log.Failed()) {
    Tire_Delete(slot.get());
    return log.Finish(rc != TN_Ok ? rc : kTireRefused);
  }
  kind_ = KindWord(*slot);
  slot_ = std::move(slot);
  return log.Finish(kTireOk);
}

void Tire::Renew() {
  auto fresh = std::make_unique<TireSlot>();
  if (Tire_Clone(*slot_, fresh.get()) != TN_Ok) {
    Tire_Delete(fresh.get());
    return;
  }
  Tire_Delete(slot_.get());
  slot_ = std::move(fresh);
}

int Tire::Settle(const SteadyInput &in, SteadyOutput *out, long nErrorRef) {
  RigState st{{0, 0, in.Fz}, {0, 0, 0}, 0, 0};
  RigSettled settled{};
  int rc = -1;
  try {
    // No kind reads the test rig's time (a spline tire keeps its own clock),
    // so the steps advance none that the threads of several tires would share.
    // Before the repeated steps the wheel is lifted: a kind whose states
    // persist between calls (the Linear tire's blend) drops them at zero
    // load, so that no point depends on the points and calls before it. A
    // direct steady state depends on no state: a kind with one is lifted
    // only where it declines (one evaluation is direct, the repeated steps
    // take at least two), and the point is then settled again.
    const auto lifted = [&]() {
      RigState zero{{0, 0, 0}, {0, 0, 0}, 0, 0};
      st = RigState{{0, 0, in.Fz}, {0, 0, 0}, 0, 0};
      const int lift = Rig_Step(slot_.get(), ToRig(in), &zero, nullptr);
      if (lift != 0 || Log_ErrorCount() != nErrorRef) return lift != 0 ? lift : -1;
      return Rig_SteadyState(slot_.get(), ToRig(in), &st, kScanTolerance, nErrorRef, nullptr, &settled);
    };
    if (slot_->model.Steady == nullptr) {
      rc = lifted();
    } else {
      rc = Rig_SteadyState(slot_.get(), ToRig(in), &st, kScanTolerance, nErrorRef, nullptr, &settled);
      if (rc >= 0 && settled.evaluations > 1) rc = lifted();
    }
  } catch (const st_Exit &) {
    // The spline-tire library gives up this way after its fatal message.
    rc = -1;
  }
  *out = SteadyOutput{st.Frc[0], st.Frc[1], st.Frc[2], st.Trq[0], st.Trq[1], st.Trq[2],
                      st.slip,   st.alpha,  settled.evaluations};
  return rc;
}

Status Tire::SteadyState(const SteadyInput &in, SteadyOutput *out) {
  return SteadyStates(std::span<const SteadyInput>(&in, 1), std::span<SteadyOutput>(out, 1));
}

Status Tire::SteadyStates(std::span<const SteadyInput> in, std::span<SteadyOutput> out, size_t *failed) {
  CallLog log;
  if (failed != nullptr) *failed = in.size();
  if (in.size() != out.size()) {
    Log_Error(EC_General, "Steady states: %zu inputs but room for %zu results", in.size(), out.size());
    return log.Finish(kTireSizeMismatch);
  }
  if (!loaded()) {
    NotANumber(out);
    Log_Error(EC_General, "Steady state: no tire loaded");
    return log.Finish(kTireNotLoaded);
  }
  const auto fail = [&](size_t i, int code) {
    if (failed != nullptr) *failed = i;
    if (in.size() > 1) Log_Error(EC_General, "Steady states: point %zu of %zu failed", i, in.size());
    return log.Finish(code);
  };

  // Every input is checked before the tire sees any: a NaN would stay in a
  // kind's lag states, a spline tire's search would never end on one. The
  // pressure is checked as the utility checks -InflPres.
  const double own = ownPressure();
  for (size_t i = 0; i < in.size(); i++) {
    bool refused = false;
    for (const InputRule &r : kInputRules) {
      const double x = in[i].*r.field;
      if (r.keeps(x)) continue;
      Log_Error(EC_General, "Steady state: invalid %s %g%s: it must be %s", r.name, x, r.unit, r.rule);
      refused = true;
      break;
    }
    const double p = in[i].pressure;
    if (!refused && p != 0 && own == 0) {
      Log_Error(EC_General,
                "Steady state: pressure %g Pa given, but the tire (%s) has no inflation pressure; only Magic "
                "Formula 6.1 and 6.2 tires have one",
                p, magicFormula() ? "Magic Formula 5.2" : kind_.c_str());
      refused = true;
    } else if (!refused && p != 0 && !TireParam_InRange(p, TPR_Positive)) {
      Log_Error(EC_General, "Steady state: invalid pressure %g Pa: it must be %s", p,
                TireParam_RangeText(TPR_Positive));
      refused = true;
    }
    if (refused) {
      NotANumber(out);
      return fail(i, kTireBadInput);
    }
  }

  std::optional<PointPressure> pressure(std::in_place, slot_->instance, own);
  const long nErrorRef = Log_ErrorCount();
  RigPoints many;
  for (size_t i = 0; i < in.size();) {
    // Points at the tire's own pressure go to the kind's many-point
    // evaluation a block at a time; a block it declines, one by one.
    size_t end = i + 1;
    if (slot_->model.SteadyMany != nullptr) {
      while (end < in.size() && end - i < kManyBlock && in[end].pressure == 0 && in[i].pressure == 0) end++;
    }
    if (end - i > 1 && pressure->Set(0)) {
      many.Resize(end - i);
      for (size_t k = i; k < end; k++) many.Set(k - i, ToRig(in[k]), in[k].Fz);
      if (Rig_SteadyMany(slot_.get(), &many, nErrorRef) == 0) {
        for (size_t k = i; k < end; k++) {
          const size_t j = k - i;
          out[k] = SteadyOutput{many.Fx[j], many.Fy[j], in[k].Fz,      many.Mx[j], many.My[j],
                                many.Mz[j], many.slip[j], many.alpha[j], 1};
        }
        i = end;
        continue;
      }
    }
    for (; i < end; i++) {
      if (!pressure->Set(in[i].pressure)) {
        Log_Error(EC_General, "Steady state: pressure %g Pa refused: the tire's pressure terms are not finite there",
                  in[i].pressure);
        // A refused input fails the whole call, as the checks before the first point do.
        NotANumber(out);
        return fail(i, kTireBadInput);
      }
      const int rc = Settle(in[i], &out[i], nErrorRef);
      int code = kTireOk;
      if (rc < 0 || Log_ErrorCount() != nErrorRef) {
        code = kTireFailed;
      } else if (!Finite(out[i])) {
        Log_Error(EC_General, "Steady state: the tire gave a force or torque that is not finite");
        code = kTireFailed;
      } else if (rc > 0 || out[i].evaluations >= kRigMaxEvaluations) {
        Log_Error(EC_General, "Steady state: the point did not settle within %d evaluations", kRigMaxEvaluations);
        code = kTireUnsettled;
      }
      if (code != kTireOk) {
        NotANumber(out.subspan(i + 1));
        pressure.reset();
        Renew();
        return fail(i, code);
      }
    }
  }
  return log.Finish(kTireOk);
}

}  // namespace rolbench
