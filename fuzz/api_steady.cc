// Calls the caller API's steady states with the input's bytes as the points'
// doubles (seven a point: Fz, slip, alpha, camber, speed, mu, pressure) on
// one of three example tires, the first byte choosing the tire. A call
// either refuses the input before evaluating any point (every output NaN),
// fails at a point (the outputs after it NaN) or gives finite forces; in
// every case the tire gives afterwards what it gave before the call, within
// the settle rule.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_log.h"
#include "rolbench/api/tire.h"

namespace {

constexpr const char *kTires[] = {"linear_205_55R16.tire", "mf52_205_60R15.tire", "mf61_255_55R20.tire"};
constexpr size_t kMaxPoints = 16;

struct Loaded {
  rolbench::Tire tire;
  rolbench::SteadyOutput reference;
};

const rolbench::SteadyInput kReference{4000, 0.05, 0.03, 0.01, rolbench::kDefaultSpeed, 1, 0};

std::vector<Loaded> &Tires() {
  static std::vector<Loaded> tires = [] {
    FuzzSilentLog();
    std::vector<Loaded> v(std::size(kTires));
    for (size_t i = 0; i < v.size(); i++) {
      if (!v[i].tire.Load(std::string(ROLBENCH_EXAMPLES) + kTires[i]).ok()) __builtin_trap();
      if (!v[i].tire.SteadyState(kReference, &v[i].reference).ok()) __builtin_trap();
    }
    return v;
  }();
  return tires;
}

// Equal within the settle rule of a steady state: a kind's lag may keep a
// vanishing share of an earlier point, never more than the rule allows.
bool Same(const rolbench::SteadyOutput &a, const rolbench::SteadyOutput &b) {
  return std::fabs(a.Fx - b.Fx) <= 0.5 && std::fabs(a.Fy - b.Fy) <= 0.5 && a.Fz == b.Fz &&
         std::fabs(a.Mz - b.Mz) <= 0.02;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<Loaded> &tires = Tires();
  if (size < 1) return 0;
  Loaded &t = tires[data[0] % tires.size()];
  data++;
  size--;

  constexpr size_t kPointBytes = 7 * sizeof(double);
  std::vector<rolbench::SteadyInput> in(std::min(size / kPointBytes, kMaxPoints));
  for (size_t i = 0; i < in.size(); i++) {
    double v[7];
    std::memcpy(v, data + i * kPointBytes, sizeof v);
    in[i] = rolbench::SteadyInput{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  }
  std::vector<rolbench::SteadyOutput> out(in.size());
  size_t failed = 0;
  const rolbench::Status st = t.tire.SteadyStates(in, out, &failed);
  if (st.ok()) {
    if (failed != in.size()) __builtin_trap();
    for (const rolbench::SteadyOutput &o : out) {
      for (double x : {o.Fx, o.Fy, o.Fz, o.Mx, o.My, o.Mz}) {
        if (!std::isfinite(x)) __builtin_trap();
      }
    }
  } else {
    if (failed >= in.size() || st.message.empty()) __builtin_trap();
    const size_t firstNaN = st.code == rolbench::kTireBadInput ? 0 : failed + 1;
    for (size_t i = firstNaN; i < out.size(); i++) {
      if (!std::isnan(out[i].Fx)) __builtin_trap();
    }
  }
  rolbench::SteadyOutput again{};
  if (!t.tire.SteadyState(kReference, &again).ok() || !Same(again, t.reference)) __builtin_trap();
  return 0;
}
