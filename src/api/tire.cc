#include "rolbench/api/tire.h"

#include <cmath>
#include <limits>
#include <utility>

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

// The settle rule of the utility's scans.
constexpr RigTolerance kSettle{0.5, 0.02};


// The test-rig input of a point; tan(-0) would hand the tire a lateral speed of -0.
RigInput ToRig(const SteadyInput &in) {
  return RigInput{in.speed, in.alpha == 0.0 ? 0.0 : std::tan(in.alpha) * in.speed, (1 + in.slip) * in.speed,
                  in.camber, in.mu};
}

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

}  // namespace

void RegisterKinds() { Run_RegisterKinds(); }

Tire::Tire() = default;

Tire::~Tire() { Release(); }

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

Status Tire::Load(const std::string &path) {
  CallLog log;
  Release();
  RegisterKinds();
  auto slot = std::make_unique<TireSlot>();
  int rc = 0;
  try {
    std::string text;
    if (Probe_ReadFile(path, &text) != 0) return log.Finish(-1);
    const ProbeKind kind = Probe_Classify(text);
    if (kind == PK_TireParams) {
      if (Probe_RefuseUnmarkedPropertyFile(path, text) != 0) return log.Finish(-1);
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
    rc = -3;
  }
  if (rc != 0 || log.Failed()) {
    Tire_Delete(slot.get());
    return log.Finish(rc != 0 ? rc : -3);
  }
  kind_ = KindWord(*slot);
  slot_ = std::move(slot);
  return log.Finish(0);
}

int Tire::Settle(const SteadyInput &in, SteadyOutput *out, long nErrorRef) {
  RigState st{{0, 0, in.Fz}, {0, 0, 0}, 0, 0};
  RigSettled settled{};
  int rc = -1;
  try {
    rc = Rig_SteadyState(slot_.get(), ToRig(in), &st, kSettle, nErrorRef, nullptr, &settled);
  } catch (const st_Exit &) {
    rc = -1;
  }
  *out = SteadyOutput{st.Frc[0], st.Frc[1], st.Frc[2], st.Trq[0], st.Trq[1], st.Trq[2],
                      st.slip,   st.alpha,  settled.evaluations};
  return rc;
}

Status Tire::SteadyState(const SteadyInput &in, SteadyOutput *out) {
  return SteadyStates(std::span<const SteadyInput>(&in, 1), std::span<SteadyOutput>(out, 1));
}

Status Tire::SteadyStates(std::span<const SteadyInput> in, std::span<SteadyOutput> out) {
  CallLog log;
  if (in.size() != out.size()) {
    Log_Error(EC_General, "Steady states: %zu inputs but room for %zu results", in.size(), out.size());
    return log.Finish(-5);
  }
  if (!loaded()) {
    NotANumber(out);
    Log_Error(EC_General, "Steady state: no tire loaded");
    return log.Finish(-4);
  }
  const long nErrorRef = Log_ErrorCount();
  for (size_t i = 0; i < in.size(); i++) {
    if (Settle(in[i], &out[i], nErrorRef) != 0 || Log_ErrorCount() != nErrorRef) {
      NotANumber(out.subspan(i + 1));
      if (in.size() > 1) Log_Error(EC_General, "Steady states: point %zu of %zu failed", i, in.size());
      return log.Finish(-1);
    }
  }
  return log.Finish(0);
}

}  // namespace rolbench
