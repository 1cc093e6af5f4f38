#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model.h"
#include "rolbench/spline_tire/tevtire.h"

// Where a tire finds its road, chosen when it is created.
enum RoadMode {
  RM_Flat = 0,      // no road handle: the flat road z = 0
  RM_Tydex = 1,     // the second road handle with the TYDEX road function
  RM_Function = 2,  // the first road handle with the caller's road function
};

struct st_TireState {
  RoadMode roadMode = RM_Flat;
  TireRoadFunc roadFunc = nullptr;
  TireRoadFunc tydexRoad = nullptr;
  TireMsgFunc msgFunc = nullptr;          // the messages of the tire's steps
  TireContactHook contactHook = nullptr;  // null: none
  st_TireModel *model = nullptr;  // shared through the tyre pool
  double prev[4] = {};            // relaxation: previous Fx, Fy, Mx, Mz
  double cur[4] = {};             // relaxation: current Fx, Fy, Mx, Mz
  double fzMax = 0.0;             // largest measured wheel load, N
  double L = 0.0;                 // relaxation constant, m
  double q = 1.0;                 // friction ratio of the step
  int flag[CH_Count] = {};        // out of range: +-1 load, +-2 slip, +-3 third input
  double timer[CH_Count] = {999.0, 999.0, 999.0, 999.0};  // s since the last report
};

namespace {

using V3 = std::array<double, 3>;
using M3 = std::array<double, 9>;  // row by row

// The tyre pool: one model per file name, shared by the tires made from it.
// Creators on several threads may ask for the same name at once: the first
// reads the file without holding the lock, the others wait for its result.
struct PoolEntry {
  std::string name;
  std::unique_ptr<st_TireModel> model;  // null while it is being read
  int refs = 0;                         // tires holding the model
  bool reading = true;                  // a creator is reading the file
};

struct TyrePool {
  std::mutex mutex;
  std::condition_variable readDone;  // a read ended, with or without model
  std::vector<std::shared_ptr<PoolEntry>> entries;
};

TyrePool &Pool() {
  static TyrePool pool;
  return pool;
}

constexpr double kRadToDeg = 57.29577951;

V3 Col(const M3 &m, int j) { return {m[j], m[3 + j], m[6 + j]}; }

M3 FromCols(const V3 &c0, const V3 &c1, const V3 &c2) {
  return {c0[0], c1[0], c2[0], c0[1], c1[1], c2[1], c0[2], c1[2], c2[2]};
}

V3 Mul(const M3 &m, const V3 &v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// m^T v
V3 MulT(const M3 &m, const V3 &v) {
  return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
          m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

M3 MatMul(const M3 &a, const M3 &b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return c;
}

// a^T b
M3 MatTMul(const M3 &a, const M3 &b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * k + i] * b[3 * k + j];
  return c;
}

V3 Cross(const V3 &a, const V3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

V3 Sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Add(const V3 &a, const V3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 Scale(double s, const V3 &a) { return {s * a[0], s * a[1], s * a[2]}; }

// A vector of length 0 stays the zero vector.
V3 Normalise(const V3 &a) {
  const double l = std::sqrt(Dot(a, a));
  return l > 0 ? Scale(1 / l, a) : V3{0, 0, 0};
}

void Put(double *dst, const V3 &v) {
  dst[0] = v[0];
  dst[1] = v[1];
  dst[2] = v[2];
}

V3 Get(const double *src) { return {src[0], src[1], src[2]}; }

// Takes the entry out of the pool's list; with the lock held.
void PoolDrop(TyrePool &pool, const PoolEntry *e) {
  std::erase_if(pool.entries, [e](const std::shared_ptr<PoolEntry> &p) { return p.get() == e; });
}

// The model of the file, shared through the pool and counted as one more
// tire's, or null after the fatal message. A read whose steps raised the
// error flag of the calling context refuses the tire: its model is not
// shared (a creator waiting for it reads the file itself, with the same
// messages and flag) and `refused` is set.
st_TireModel *PoolGet(const std::string &name, bool &refused) {
  TyrePool &pool = Pool();
  std::unique_lock lock(pool.mutex);
  for (;;) {
    const auto it = std::find_if(pool.entries.begin(), pool.entries.end(),
                                 [&](const std::shared_ptr<PoolEntry> &e) { return e->name == name; });
    if (it == pool.entries.end()) break;
    const std::shared_ptr<PoolEntry> e = *it;
    pool.readDone.wait(lock, [&] { return !e->reading; });
    // An entry gone meanwhile (a failed read, or its last tire deleted) has
    // no model: this creator looks again and reads the file itself.
    if (e->model) {
      ++e->refs;
      return e->model.get();
    }
  }
  if (static_cast<int>(pool.entries.size()) >= kTyrePoolSize) {
    lock.unlock();
    TevTire_Msg(TM_Fatal, "Too much tyre measurements (more than %d)", kTyrePoolSize);
    return nullptr;
  }
  auto entry = std::make_shared<PoolEntry>();
  entry->name = name;
  pool.entries.push_back(entry);
  lock.unlock();

  // The read ends, also by an exception, with the entry's place given up
  // unless it holds the model.
  std::unique_ptr<st_TireModel> m;
  auto settle = [&](bool keep) {
    const std::lock_guard relock(pool.mutex);
    entry->reading = false;
    if (keep) {
      entry->model = std::move(m);
      entry->refs = 1;
    } else {
      PoolDrop(pool, entry.get());
    }
    pool.readDone.notify_all();
  };
  try {
    m = ReadTireModel(name);
  } catch (...) {
    settle(false);
    throw;
  }
  if (!m) {
    settle(false);
    TevTire_Msg(TM_Fatal, "Could not read tyre measurement %s)", name.c_str());
    return nullptr;
  }
  if (TevTire_ErrFlag() != 0) {
    settle(false);
    refused = true;
    return nullptr;
  }
  st_TireModel *model = m.get();
  settle(true);
  TevTire_Msg(TM_Info, "File \"%s\" stored in tyre pool", name.c_str());
  return model;
}

void PoolRelease(const st_TireModel *m) {
  TyrePool &pool = Pool();
  std::unique_ptr<st_TireModel> last;  // freed after the lock is given up
  {
    const std::lock_guard lock(pool.mutex);
    for (const std::shared_ptr<PoolEntry> &e : pool.entries) {
      if (e->model.get() != m) continue;
      if (--e->refs > 0) return;
      last = std::move(e->model);
      PoolDrop(pool, e.get());
      break;
    }
  }
}

bool Has(const st_TireModel &m, int ch) {
  return m.type == MT_Fitted ? m.spline[ch] != nullptr : m.grid[ch] != nullptr;
}

// Evaluation of the characteristics for one step.
class Characteristics {
 public:
  Characteristics(const st_TireModel &m, st_TireState &s) : m_(m), s_(s) {}

  // Value of characteristic ch with its inputs clamped to its ranges; the
  // flag of ch records the last clamped input.
  double Eval(int ch, double load, double slip, double third) {
    double x[3];
    Clamp(ch, load, slip, third, x);
    return ModelEval(m_, ch, x[0], x[1], x[2]);
  }

  // Lateral force, aligning and camber torque (those present) of a model with
  // lateralShared at one point, into v (Fy, Mz, Mx); clamped and flagged as
  // by Eval one after another. Their kernel values are formed once when the
  // clamped inputs agree, as they do for equal ranges.
  void EvalLateral(double load, double slip, double third, double v[3]) {
    const st_Spline *sp[3];
    int ch[3];
    const int nc = LateralGroup(m_, sp, ch);
    double x[3][3];
    bool same = true;
    for (int c = 0; c < nc; ++c) {
      Clamp(ch[c], load, slip, third, x[c]);
      same = same && x[c][0] == x[0][0] && x[c][1] == x[0][1] && x[c][2] == x[0][2];
    }
    double out[3] = {};
    if (same) {
      SplineEvalGroup(sp, nc, x[0][0], x[0][1], x[0][2], out);
    } else {
      for (int c = 0; c < nc; ++c) out[c] = ModelEval(m_, ch[c], x[c][0], x[c][1], x[c][2]);
    }
    for (int c = 0; c < nc; ++c)
      v[ch[c] == CH_LatForce ? 0 : ch[c] == CH_AlignTorque ? 1 : 2] = out[c];
  }

  // Out-of-range report of the longitudinal (ch = CH_LongForce) or lateral
  // (CH_LatForce) group, with the inputs of the last evaluation.
  void Report(int ch, const st_Tire &t) {
    const int flag = s_.flag[ch];
    if (s_.msgFunc && flag != 0 && s_.timer[ch] > 10) {
      s_.timer[ch] = 0;
      if (!(std::abs(flag) == 3 && m_.ch[ch].nInputs == 2)) Lines(ch, flag, t.tireNo);
    }
    s_.timer[ch] += t.dt;
  }

 private:
  // Clamps the inputs of ch to its ranges into x, records the flag of ch and
  // keeps x as the inputs of the last evaluation.
  void Clamp(int ch, double load, double slip, double third, double x[3]) {
    const st_CharInfo &info = m_.ch[ch];
    x[0] = load;
    x[1] = slip;
    x[2] = info.nInputs >= 3 ? third : 0.0;
    s_.flag[ch] = 0;
    for (int k = 0; k < 3; ++k) {
      if (k == SI_Third && info.nInputs < 3) continue;
      if (info.minimum[k] > info.maximum[k]) continue;  // the input does not take part
      if (x[k] < info.minimum[k]) {
        x[k] = info.minimum[k];
        s_.flag[ch] = -(k + 1);
      } else if (x[k] > info.maximum[k]) {
        x[k] = info.maximum[k];
        s_.flag[ch] = k + 1;
      }
    }
    last_[0] = x[0];
    last_[1] = x[1];
    last_[2] = x[2];
  }

  void Lines(int ch, int flag, int tireNo) {
    const bool lon = ch == CH_LongForce;
    const bool add = m_.thirdKind == TK_AddParam;
    const char *group = lon ? "longitudinal force"
                        : m_.type == MT_Fitted ? "lateral force and aligning/camber torque"
                                               : "lateral force and aligning torque";
    TevTire_Msg(TM_Message, "Out of range of tyre %d in characteristics of %s:", tireNo, group);
    const int k = std::abs(flag);
    const char *input = k == 1   ? "wheel load"
                        : k == 2 ? (lon ? "longitudinal slip" : "side slip angle")
                                 : (add ? "additional parameter" : "inclination angle");
    TevTire_Msg(TM_Info, "-> %s value of %s exceeded.", flag > 0 ? "maximal" : "minimal", input);
    TevTire_Msg(TM_Info, "Input:");
    if (lon && !add) {
      TevTire_Msg(TM_Info, "  wheel load        = %9.2f N", last_[0]);
      TevTire_Msg(TM_Info, "  longitudinal slip = %9.2f %%", last_[1] * 100);
      TevTire_Msg(TM_Info, "  inclination angle = %9.2f deg", last_[2] * kRadToDeg);
    } else if (lon) {
      TevTire_Msg(TM_Info, "   wheel load           = %9.2f N", last_[0]);
      TevTire_Msg(TM_Info, "   longitudinal slip    = %9.2f %%", last_[1] * 100);
      TevTire_Msg(TM_Info, "   additional parameter = %9.2f -", last_[2]);
    } else if (!add) {
      TevTire_Msg(TM_Info, "   wheel load        = %9.2f N", last_[0]);
      TevTire_Msg(TM_Info, "   side slip angle   = %9.2f deg", last_[1] * kRadToDeg);
      TevTire_Msg(TM_Info, "   inclination angle = %9.2f deg", last_[2] * kRadToDeg);
    } else {
      TevTire_Msg(TM_Info, "   wheel load           = %9.2f N", last_[0]);
      TevTire_Msg(TM_Info, "   side slip angle      = %9.2f deg", last_[1] * kRadToDeg);
      TevTire_Msg(TM_Info, "   additional parameter = %9.2f -", last_[2]);
    }
  }

  const st_TireModel &m_;
  st_TireState &s_;
  double last_[3] = {};
};

struct Loads {
  double Fx = 0, Fy = 0, Mx = 0, My = 0, Mz = 0;
};

// The force function: characteristics, friction scaling, combined slip,
// relaxation.
Loads Forces(st_Tire &t, double fz, double kappa, double alpha, double vRot) {
  Loads f;
  if (fz <= 0.001) return f;  // lifted wheel
  st_TireState &s = *t.state;
  const st_TireModel &m = *s.model;
  const st_TireParam &p = m.param;
  // Combined-slip measure: 1 (full sliding) is the most it can mean.
  const double rhoS = std::fmin(1.0, std::hypot(kappa * std::cos(alpha), std::sin(alpha)));
  const double theta = std::atan2(std::sin(alpha), kappa * std::cos(alpha));
  const double q = t.mu / p.ITTIROMY;
  s.q = q;
  // Without friction the characteristics are driven far into saturation.
  const double ks = q != 0 ? kappa / q : 1e8 * kappa;
  const double as = q != 0 ? alpha / q : 1e8 * alpha;
  const double third = *t.thirdInput;
  Characteristics c(m, s);

  if (Has(m, CH_LongForce)) {
    f.Fx = c.Eval(CH_LongForce, fz, ks, third);
  } else if (Has(m, CH_LatForce)) {
    // Twice the slip read as a side-slip angle, within the quarter turn an angle can mean.
    const double a = std::fmin(std::fmax(2 * ks, -M_PI / 2), M_PI / 2);
    f.Fx = -c.Eval(CH_LatForce, fz, a, 0) * p.ITFXAVMY / p.ITFYVMY;
  }
  if (t.dynamic == 1) c.Report(CH_LongForce, t);
  if (m.lateralShared) {
    double v[3] = {};
    c.EvalLateral(fz, as, third, v);
    f.Fy = v[0];
    f.Mz = v[1];
    f.Mx = v[2];
  } else if (Has(m, CH_LatForce)) {
    f.Fy = c.Eval(CH_LatForce, fz, as, third);
  } else if (Has(m, CH_LongForce)) {
    // Half the side-slip angle read as a braking slip, at most a locked wheel (slip -1).
    const double sl = -std::fmin(std::fabs(as) / 2, 1.0);
    f.Fy = (alpha >= 0 ? -1 : 1) * std::fabs(c.Eval(CH_LongForce, fz, sl, 0)) * p.ITFYVMY /
           p.ITFXAVMY;
  }
  if (!m.lateralShared) {
    if (Has(m, CH_AlignTorque)) f.Mz = c.Eval(CH_AlignTorque, fz, as, third);
    if (Has(m, CH_CamberTorque)) f.Mx = c.Eval(CH_CamberTorque, fz, as, third);
  }
  if (t.dynamic == 1) c.Report(CH_LatForce, t);
  f.Fx *= q;
  f.Fy *= q;
  f.Mz *= q;
  f.Mx *= q;
  f.My = f.Fx * t.rContact[2];

  // Combined slip: each force keeps the share of its direction cosine, fully
  // so at rhoS = 1 and not at all in pure slip (rhoS = 0).
  f.Fx *= 1 + (std::fabs(std::cos(theta)) - 1) * rhoS;
  const double g = 1 + (std::fabs(std::sin(theta)) - 1) * rhoS;
  f.Fy *= g;
  f.Mx *= g;
  f.Mz *= g;

  if (std::fabs(vRot) > 0) {
    // The relaxation length grows with the load; exp(-3) = 0.05, so it is 95 %
    // of full at the largest measured load.
    const double e = s.fzMax > 0 ? std::exp(-3 * fz / s.fzMax) : 0.0;
    // Speed factor: constant up to 10 m/s, then falling as 1/speed, which
    // meets 0.1 at 10 m/s.
    const double fr = std::fabs(vRot) <= 10 ? 0.1 : 1 / std::fabs(vRot);
    const double d = fr * (1 - e) * s.L;
    if (t.dynamic == 1)
      for (int i = 0; i < 4; ++i) s.prev[i] = s.cur[i];
    const double per = fz >= 1 ? fz : 1.0;  // the slip weights divide by Fz from 1 N on
    // Sliding shortens the relaxation: the weights fall with slip times force
    // per load; 30 and 10 set the slip at which each direction's lag has
    // mostly gone (longitudinal slips are the smaller ones).
    const double ux = std::exp(-30 * std::fabs(kappa) * std::fabs(f.Fx) / per);
    const double uy = std::exp(-10 * std::fabs(alpha) * std::fabs(f.Fy) / per);
    const double dt = t.dt;
    // 1.35 calibrates the lag to the measured relaxation lengths ITRLLO and ITRLLA.
    const double denX = ux * 1.35 * d * p.ITRLLO + dt;
    const double denY = uy * 1.35 * d * p.ITRLLA + dt;
    // A zero denominator (no time step, no relaxation length) passes the value.
    const double kx = denX > 0 ? dt / denX : 1.0;
    const double ky = denY > 0 ? dt / denY : 1.0;
    f.Fx = s.prev[0] + (f.Fx - s.prev[0]) * kx;
    f.Fy = s.prev[1] + (f.Fy - s.prev[1]) * ky;
    f.Mx = s.prev[2] + (f.Mx - s.prev[2]) * ky;
    f.Mz = s.prev[3] + (f.Mz - s.prev[3]) * ky;
    s.cur[0] = f.Fx;
    s.cur[1] = f.Fy;
    s.cur[2] = f.Mx;
    s.cur[3] = f.Mz;
  }
  return f;
}

}  // namespace

st_Tire *TireCreateMeas(const char *fileName, void *roadHandle, TireRoadFunc roadFunc,
                        void *roadHandle2, TireRoadFunc tydexRoad, TireMsgFunc msgFunc,
                        TireContactHook contactHook) {
  const TevTire_Context call(msgFunc);
  auto state = std::make_unique<st_TireState>();
  bool refused = false;
  state->model = fileName ? PoolGet(fileName, refused) : nullptr;
  if (!state->model) {
    if (!refused) TevTire_Msg(TM_Fatal, "... fatal error in TireCreateMeas.");
    return nullptr;
  }
  auto tire = std::make_unique<st_Tire>();
  st_TireState &s = *state;
  const st_TireModel &m = *s.model;
  const st_TireParam &p = m.param;
  tire->roadHandle = roadHandle;
  tire->roadHandle2 = roadHandle2;
  s.roadFunc = roadFunc;
  s.tydexRoad = tydexRoad;
  s.msgFunc = msgFunc;
  s.contactHook = contactHook;
  if (roadHandle && roadFunc) s.roadMode = RM_Function;
  else if (roadHandle2 && tydexRoad) s.roadMode = RM_Tydex;
  tire->thirdInput = m.thirdKind == TK_AddParam ? &tire->addParam : &tire->incl;
  for (int ch : {CH_LongForce, CH_LatForce, CH_AlignTorque})
    if (Has(m, ch)) s.fzMax = std::fmax(s.fzMax, m.ch[ch].maximum[SI_Load]);
  // Relaxation constant: one circumference over -ln 0.05 (the distance over
  // which a lag decays to 5 %), divided by 1 - exp(-2), the force function's
  // load factor at two thirds of the largest load, so that it applies in full there.
  s.L = (-2 * M_PI * p.OVALLDIA / std::log(0.05)) / (1 - std::exp(-2.0));
  tire->rUnloaded = p.OVALLDIA / 2;
  tire->rRoll = p.KROLRAD;
  tire->nomWidth = p.NOMWIDTH;
  tire->aspRatio = p.ASPRATIO;
  tire->cz = p.ITVS;
  tire->dz = p.ITVD;
  tire->mu = 1.0;
  tire->onRoad = 1;
  tire->state = state.release();
  return tire.release();
}

namespace {

// Modes TCM_Reset and TCM_Prepare start from cleared forces, torques, time and slip states.
void ResetStep(st_Tire &t) {
  std::memset(t.Frc, 0, sizeof t.Frc);
  std::memset(t.Trq, 0, sizeof t.Trq);
  std::memset(t.FrcWhl, 0, sizeof t.FrcWhl);
  std::memset(t.TrqWhl, 0, sizeof t.TrqWhl);
  t.time = 0;
  t.slipState = 0;
  t.alphaState = 0;
}

// The road point below the wheel centre, queried one rolling radius down the
// wheel's vertical axis; its friction and road coordinate go into the record.
st_RoadPoint RoadContact(st_Tire &t, const st_TireState &s, const M3 &R, const V3 &whl,
                         double rollRadius) {
  st_RoadPoint rp{};
  rp.normal[2] = 1.0;
  rp.mu = t.mu;  // the flat road keeps the friction the caller set
  rp.onRoad = 1;
  const V3 query = Sub(whl, Scale(rollRadius, Col(R, 2)));
  if (s.roadMode == RM_Function && s.roadFunc) s.roadFunc(t.roadHandle, query.data(), &rp);
  else if (s.roadMode == RM_Tydex && s.tydexRoad) s.tydexRoad(t.roadHandle2, query.data(), &rp);
  t.onRoad = rp.onRoad;
  t.mu = rp.mu;
  t.sRoad = rp.sRoad;
  return rp;
}

// The frames of a step: contact frame E (x along the wheel plane's line in
// the road, z along the road normal), carrier frame K, P = K^T E, and the
// inclination angle of the spin axis to the road.
struct Frames {
  M3 E, K, P;
  double gamma;
};

Frames FramesOf(const M3 &R, const st_RoadPoint &rp) {
  Frames f;
  const V3 t0 = Normalise({1, 0, rp.sx});
  const V3 t2 = Normalise(Cross(t0, Normalise({0, 1, rp.sy})));
  const M3 T = FromCols(t0, Cross(t2, t0), t2);
  const M3 W = MatTMul(T, R);
  f.gamma = std::asin(std::fmin(1.0, std::fmax(-1.0, W[7])));
  const V3 a1 = Normalise({W[1], W[4], 0});
  const M3 A = FromCols(Normalise({a1[1], -a1[0], 0}), a1, {0, 0, 1});
  f.E = MatMul(T, A);
  const V3 k0 = Col(f.E, 0), k1 = Col(R, 1);
  f.K = FromCols(k0, k1, Cross(k0, k1));
  f.P = MatTMul(f.K, f.E);
  return f;
}

// Contact point: in the road plane, perpendicular to u and to the spin axis.
// Sets the contact point, the contact vector and the loaded radius; returns
// the contact vector r in carrier coordinates.
V3 ContactVector(st_Tire &t, const M3 &R, const V3 &whl, const V3 &n, const st_RoadPoint &rp,
                 const M3 &K) {
  const V3 y = Col(R, 1);
  const V3 u = Normalise(Cross(y, n));
  const V3 b = Cross(n, u);
  const V3 d = Sub(Get(rp.point), whl);
  const double by = Dot(b, y);
  // A wheel lying flat on the road (spin axis along the normal) has no
  // contact line; its contact point is the road point.
  const V3 r0 = Sub(Sub(d, Scale(Dot(u, d), u)), Scale(by != 0 ? Dot(d, y) / by : 0.0, b));
  Put(t.CPoint, Add(whl, r0));
  const V3 r = MulT(K, r0);
  Put(t.rContact, r);
  t.rLoaded = -r[2];
  return r;
}

struct Slips {
  double kappa, alpha;
};

// Slips of the contact point, blended into the stand-still states below
// 0.5 m/s, where (vRot - vx) / vx would grow without bound; the states
// advance only in dynamic steps.
Slips SlipsOf(st_Tire &t, const st_TireParam &p, double vx, double vy, double vRot) {
  Slips sl;
  double slipState = 0, alphaState = 0;
  if (std::fabs(vx) > 0.5) {
    sl.kappa = (vRot - vx) / vx;
    sl.alpha = std::atan2(vy, vx);
  } else {
    const double w = 1 - 2 * std::fabs(vx);
    slipState = t.slipState + t.dt * (vRot - vx) * p.ITSSCLO;
    sl.kappa = w * slipState + (1 - w) * 2 * (vRot - vx);
    alphaState = t.alphaState + t.dt * vy * p.ITSSCLA;
    sl.alpha = w * alphaState + (1 - w) * std::atan2(vy, 0.5);
  }
  if (t.dynamic == 1) {
    t.slipState = slipState;
    t.alphaState = alphaState;
  }
  return sl;
}

// Rolling resistance (its sign follows the rolling direction, blended through
// +-1 m/s), the overturning torque of a model without camber-torque
// characteristic, and the additional moments of the load's lever arms.
void AddMoments(Loads &f, const st_TireModel &m, const Frames &fr, const V3 &r, double fz,
                double rLoaded, double vRot) {
  const st_TireParam &p = m.param;
  const double rr = fz * p.ITRORETL * rLoaded;
  if (vRot >= 1) f.My -= rr;
  else if (vRot <= -1) f.My += rr;
  else f.My -= rr * vRot;
  if (!Has(m, CH_CamberTorque)) f.Mx = -r[2] * f.Fy;
  const V3 a = MulT(fr.P, {0, 0, fz});
  f.Mz += p.ITLFYTZ * a[1];
  const double sg = std::sin(fr.gamma) * p.ITRFZTX;
  f.Mx -= fz * sg;
  f.Mz += f.Fx * sg;
}

// Contact forces and torques into every frame of the record.
void PutOutputs(st_Tire &t, const M3 &R, const Frames &fr, const V3 &r, const Loads &f,
                double fz) {
  const V3 F = {f.Fx, f.Fy, fz};
  const V3 Mt = {f.Mx, f.My, f.Mz};
  Put(t.Frc, F);
  Put(t.Trq, Mt);
  const V3 KF = Mul(fr.K, F), KM = Mul(fr.K, Mt);
  Put(t.KF, KF);
  Put(t.PtF, MulT(fr.P, F));
  Put(t.FrcWhl, MulT(fr.E, KF));
  Put(t.FrcGlob, MulT(R, KF));
  Put(t.KM, KM);
  Put(t.PtM, MulT(fr.P, Mt));
  Put(t.TrqGlob, MulT(R, KM));
  Put(t.TrqWhl, MulT(fr.P, Sub(Mt, Cross(r, F))));
}

}  // namespace

int TireCalc(st_Tire *t) {
  if (!t || !t->state) return -1;
  st_TireState &s = *t->state;
  const TevTire_Context call(s.msgFunc);
  const st_TireModel &m = *s.model;
  const st_TireParam &p = m.param;
  if (t->mode == TCM_Reset || t->mode == TCM_Prepare) ResetStep(*t);
  M3 R;
  std::memcpy(R.data(), t->R, sizeof t->R);
  const V3 whl = Get(t->whlPos);

  const st_RoadPoint rp = RoadContact(*t, s, R, whl, p.KROLRAD);
  const V3 n = Normalise(Get(rp.normal));
  Put(t->RoadNormal, n);
  const Frames fr = FramesOf(R, rp);
  t->incl = fr.gamma;
  const V3 r = ContactVector(*t, R, whl, n, rp, fr.K);

  // Velocities of the contact point.
  const V3 vcp = MulT(fr.E, Mul(R, Sub(Get(t->vel), Cross(r, Get(t->omega)))));
  const double vz = Mul(fr.P, vcp)[2];
  const double vx = vcp[0];
  const double vRot = t->rRoll * t->rotSpeed;
  Slips sl = SlipsOf(*t, p, vx, vcp[1], vRot);

  // Vertical force.
  const double defl = t->rUnloaded - t->rLoaded + t->deflOffset;
  double fz = p.ITVS * defl - p.ITVD * vz;
  if (s.contactHook) s.contactHook(t->time, vx, defl, -vz, &sl.alpha, &sl.kappa, &fz, t->state);
  t->slip = sl.kappa;
  t->alpha = sl.alpha;

  Loads f;
  if (t->mode != TCM_Prepare) {
    if (fz < 0) fz = 0;
    f = Forces(*t, fz, sl.kappa, sl.alpha, vRot);
    AddMoments(f, m, fr, r, fz, t->rLoaded, vRot);
  }
  PutOutputs(*t, R, fr, r, f, fz);
  return call.ErrFlag();
}

int TireGetData(const st_Tire *t, st_TireData *data) {
  if (!t || !t->state) return 1;
  if (!data) return 2;
  *data = st_TireData{};
  const st_TireModel &m = *t->state->model;
  const st_TireParam &p = m.param;
  data->NOMDIAME = p.NOMDIAME;
  data->RIMDIAM = p.RIMDIAM;
  data->RIMWIDTH = p.RIMWIDTH;
  std::snprintf(data->IDENTITY, sizeof data->IDENTITY, "%s", p.IDENTITY.c_str());
  std::snprintf(data->PARTNUM, sizeof data->PARTNUM, "%s", p.PARTNUM.c_str());
  data->OVALLDIA = p.OVALLDIA;
  data->ASPRATIO = p.ASPRATIO;
  data->NOMWIDTH = p.NOMWIDTH;
  data->INFLPRES = p.INFLPRES;
  data->INTYTEMP = p.INTYTEMP;
  data->AMBITEMP = p.AMBITEMP;
  data->KROLRAD = p.KROLRAD;
  data->ITRLLO = p.ITRLLO;
  data->ITRLLA = p.ITRLLA;
  data->ITSSCLO = p.ITSSCLO;
  data->ITSSCLA = p.ITSSCLA;
  data->ITRORETL = p.ITRORETL;
  data->ITTIROMY = p.ITTIROMY;
  data->ITRFZTX = p.ITRFZTX;
  data->ITLFYTZ = p.ITLFYTZ;
  data->ITVS = p.ITVS;
  data->ITVD = p.ITVD;
  for (int ch = 0; ch < CH_Count; ++ch) {
    const st_CharInfo &c = m.ch[ch];
    const bool has = Has(m, ch);
    double (*ranges[3])[2] = {data->loadRange, data->slipRange, data->thirdRange};
    for (int k = 0; k < 3; ++k) {
      ranges[k][ch][0] = has ? c.minimum[k] : 1e10;
      ranges[k][ch][1] = has ? c.maximum[k] : -1e10;
    }
  }
  return 0;
}

void TireDelete(st_Tire *tire) {
  if (!tire) return;
  std::unique_ptr<st_Tire> owner(tire);
  std::unique_ptr<st_TireState> state(tire->state);
  if (state) PoolRelease(state->model);
}

int TirePoolCount() {
  TyrePool &pool = Pool();
  const std::lock_guard lock(pool.mutex);
  return static_cast<int>(std::count_if(pool.entries.begin(), pool.entries.end(),
                                        [](const std::shared_ptr<PoolEntry> &e) { return e->model != nullptr; }));
}
