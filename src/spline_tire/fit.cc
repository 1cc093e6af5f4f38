#include "fit.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "kernel.h"
#include "msgbuf.h"
#include "rolbench/log/progress.h"
#include "rolbench/spline_tire/tevtire.h"

extern "C" {
// LAPACK, symmetric indefinite matrices (Bunch-Kaufman), in packed storage
// (upper triangle by columns) and in full storage (upper triangle of an
// N x N column-major array, the blocked route).
void dsptrf_(const char *uplo, const int *n, double *ap, int *ipiv, int *info, size_t);
void dspcon_(const char *uplo, const int *n, const double *ap, const int *ipiv,
             const double *anorm, double *rcond, double *work, int *iwork, int *info, size_t);
void dsptrs_(const char *uplo, const int *n, const int *nrhs, const double *ap, const int *ipiv,
             double *b, const int *ldb, int *info, size_t);
double dlansp_(const char *norm, const char *uplo, const int *n, const double *ap, double *work,
               size_t, size_t);
void dsytrf_(const char *uplo, const int *n, double *a, const int *lda, int *ipiv, double *work,
             const int *lwork, int *info, size_t);
void dsycon_(const char *uplo, const int *n, const double *a, const int *lda, const int *ipiv,
             const double *anorm, double *rcond, double *work, int *iwork, int *info, size_t);
void dsytrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda,
             const int *ipiv, double *b, const int *ldb, int *info, size_t);
double dlansy_(const char *norm, const char *uplo, const int *n, const double *a, const int *lda,
               double *work, size_t, size_t);
}

namespace {

constexpr double kDelta = M_PI / 180.0;  // 1 degree in rad

// Three sweeps of this many zero-load points already make a system beyond
// what the fit takes within its default budget; the cap keeps an absurd slip
// range from taking memory the file does not justify.
constexpr long kMaxSweep = 20000;

// Default memory budget of the fit, MiB: a third of the smallest machine the
// project runs on (24 GiB), so that the fits of a measurement and the rest of
// the program fit together.
constexpr long kDefaultBudgetMiB = 8192;

// LAPACK's 32-bit integers index the matrices: a full N x N array up to
// N^2 < 2^31, a packed triangle up to N (N + 1) / 2 < 2^31.
constexpr int kMaxFullOrder = 46340;
constexpr int kMaxPackedOrder = 65535;

// Systems from this order on are factored with several OpenBLAS threads,
// and one at a time.
constexpr int kThreadedOrder = 2000;

// Block size the work array of dsytrf is taken for (LAPACK's choice for
// dsytrf is 64; the work query of the call confirms it).
constexpr size_t kFactorBlock = 64;

// Bytes of the small work arrays of a fit of order N besides the matrix:
// right-hand side, condition-estimate work (2N doubles), pivots and integer work.
double SmallArrays(double N) { return N * 8 * 3 + N * 4 * 2; }

double FullBytes(double N) { return N * N * 8 + N * kFactorBlock * 8 + SmallArrays(N); }
double PackedBytes(double N) { return N * (N + 1) / 2 * 8 + SmallArrays(N); }

// The full-storage route is taken when its arrays fit the budget.
bool FullStorage(int N) {
  return N <= kMaxFullOrder && FullBytes(N) <= static_cast<double>(FitMemoryBudget());
}

int Binomial(int n, int k) {
  long r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return static_cast<int>(r);
}

// Writes the monomials of degree below M of the d scaled inputs q, in the
// order 1; q1 ... qd; qa qb (b = 1..d, a = 1..b); qa qb qc (c, b, a).
void Monomials(int d, int M, const double *q, double *out) {
  int m = 0;
  out[m++] = 1.0;
  for (int a = 0; a < d; ++a) out[m++] = q[a];
  if (M >= 3)
    for (int b = 0; b < d; ++b)
      for (int a = 0; a <= b; ++a) out[m++] = q[a] * q[b];
  if (M >= 4)
    for (int c = 0; c < d; ++c)
      for (int b = 0; b <= c; ++b)
        for (int a = 0; a <= b; ++a) out[m++] = q[a] * q[b] * q[c];
}

int OutputColumn(int ch) {
  switch (ch) {
    case CH_AlignTorque: return COL_Mz;
    case CH_CamberTorque: return COL_Mx;
    default: return COL_Force;
  }
}

const char *InputName(int k, int ch, ThirdKind thirdKind) {
  if (k == SI_Load) return "wheel load";
  if (k == SI_Slip) return ch == CH_LongForce ? "longitudinal slip" : "side slip angle";
  return thirdKind == TK_AddParam ? "additional parameter" : "inclination angle";
}

double At(const std::vector<double> &v, size_t i) { return i < v.size() ? v[i] : 0.0; }

// Which columns get the synthetic points of the data preparation.
struct Takes {
  bool col[COL_Count];
};

Takes TakingPart(const st_MeasStore &s) {
  Takes t;
  const int nF = s.Count(COL_Force);
  t.col[COL_Slip] = s.Count(COL_Slip) == nF;
  t.col[COL_Third] = s.Count(COL_Third) == nF;
  t.col[COL_Load] = s.Count(COL_Load) == nF;
  t.col[COL_Force] = true;
  t.col[COL_Mz] = s.Count(COL_Mz) > 0;
  t.col[COL_Mx] = s.Count(COL_Mx) > 0;
  return t;
}

void AppendPoint(st_MeasStore &s, const Takes &t, const double v[COL_Count]) {
  for (int c = 0; c < COL_Count; ++c)
    if (t.col[c]) s.col[c].push_back(v[c]);
}

void ZeroLoadPoints(st_MeasStore &s, const Takes &t) {
  const double sMin = s.minimum[COL_Slip], sMax = s.maximum[COL_Slip];
  const double tMin = s.minimum[COL_Third], tMax = s.maximum[COL_Third];
  // One point every 0.02 of slip (about 1.1 deg of side-slip angle), and at
  // least 20 so that a narrow slip range still pins the zero-load line.
  const double product = (sMax - sMin) * 50.0;
  long k = 20;
  if (product > static_cast<double>(kMaxSweep)) k = kMaxSweep;
  else if (product >= 20.0) k = std::lround(product);
  for (int sweep = 0; sweep < 3; ++sweep) {
    for (long j = 0; j < k; ++j) {
      const size_t p = s.col[COL_Third].size();
      const bool even = p % 2 == 0;
      // Three sweeps lay the third input at its half and full values below,
      // around and above zero, alternating so that no two sweeps coincide
      // (coinciding points would make the interpolation singular).
      double third;
      if (sweep == 0) third = even ? tMin / 2 : tMin;
      else if (sweep == 1) third = even ? (p % 4 == 0 ? tMin / 4 : tMax / 4) : 0.0;
      else third = even ? tMax / 2 : tMax;
      double v[COL_Count] = {};
      v[COL_Slip] = sMin + static_cast<double>(j) * (sMax - sMin) / static_cast<double>(k - 1);
      v[COL_Third] = third;
      AppendPoint(s, t, v);
    }
  }
  for (int c : {COL_Load, COL_Force, COL_Mz, COL_Mx})
    if (t.col[c]) s.minimum[c] = std::min(s.minimum[c], 0.0);
}

// Indices of up to `limit` points whose column `c` lies strictly within
// (lo, hi) and whose column `other` (where it reaches the point) has a
// magnitude of at most `otherMax`; sorted by wheel load.
std::vector<size_t> Group(const st_MeasStore &s, int c, double lo, double hi, int other,
                          double otherMax, size_t limit) {
  std::vector<size_t> g;
  for (size_t i = 0; i < s.col[c].size() && g.size() < limit; ++i) {
    const double v = s.col[c][i];
    if (!(v > lo && v < hi)) continue;
    if (i < s.col[other].size() && !(std::fabs(s.col[other][i]) <= otherMax)) continue;
    g.push_back(i);
  }
  std::stable_sort(g.begin(), g.end(), [&s](size_t a, size_t b) {
    return At(s.col[COL_Load], a) < At(s.col[COL_Load], b);
  });
  return g;
}

void SlipMidpoints(st_MeasStore &s, const Takes &t) {
  // The measured points within 10 % of slip +-1 deg at (nearly) zero third
  // input fix the cornering stiffness; 20 of them cover the load range.
  for (int sign : {1, -1}) {
    const double lo = sign > 0 ? 0.9 * kDelta : -1.1 * kDelta;
    const double hi = sign > 0 ? 1.1 * kDelta : -0.9 * kDelta;
    const std::vector<size_t> g = Group(s, COL_Slip, lo, hi, COL_Third, 0.1 * kDelta, 20);
    for (size_t i = 0; i + 1 < g.size(); ++i) {
      double v[COL_Count];
      for (int c = 0; c < COL_Count; ++c)
        v[c] = (At(s.col[c], g[i]) + At(s.col[c], g[i + 1])) / 2;
      v[COL_Third] = 0.0;
      AppendPoint(s, t, v);
    }
  }
}

// The points within 20 % of camber +-1 deg at (nearly) zero slip fix the
// camber stiffness; 10 of them per sign cover the load range.
void CamberPoints(st_MeasStore &s, const Takes &t) {
  const std::vector<size_t> plus =
      Group(s, COL_Third, 0.8 * kDelta, 1.2 * kDelta, COL_Slip, 0.2 * kDelta, 10);
  const std::vector<size_t> minus =
      Group(s, COL_Third, -1.2 * kDelta, -0.8 * kDelta, COL_Slip, 0.2 * kDelta, 10);
  // Three points per pair of neighbours: 3 (n+ - 1) + 3 (n- - 1).
  const int m = 3 * static_cast<int>(plus.size() + minus.size()) - 6;
  if (m < 1) {
    TevTire_Msg(TM_Warning,
                "No camber +/-1 deg. measurements for \n   calculation of camber stiffness found "
                "(%d).",
                m);
    return;
  }
  // The anchors pin the camber characteristic to 0 at zero load.
  for (double g : {kDelta, -kDelta}) {
    double v[COL_Count] = {};
    v[COL_Third] = g;
    AppendPoint(s, t, v);
  }
  for (const std::vector<size_t> *grp : {&plus, &minus}) {
    for (size_t i = 0; i + 1 < grp->size(); ++i) {
      const size_t a = (*grp)[i], b = (*grp)[i + 1];
      for (double f : {0.25, 0.5, 0.75}) {
        double v[COL_Count];
        for (int c = 0; c < COL_Count; ++c) {
          const double va = At(s.col[c], a);
          v[c] = va + f * (At(s.col[c], b) - va);
        }
        v[COL_Slip] = 0.0;
        AppendPoint(s, t, v);
      }
    }
  }
}

const double &CorrFactor(const st_TireParam &p, int ch, int k) {
  static const double none = 1.0;
  switch (ch) {
    case CH_LongForce: return k == SI_Load ? p.ITLDCL : k == SI_Slip ? p.ITSPCL : p.ITIACL;
    case CH_LatForce: return k == SI_Load ? p.ITLDCS : k == SI_Slip ? p.ITSPCS : p.ITIACS;
    case CH_AlignTorque: return k == SI_Load ? p.ITLDCTZ : k == SI_Slip ? p.ITSPCTZ : p.ITIACTZ;
    case CH_CamberTorque: return k == SI_Load ? p.ITLDCTX : k == SI_Slip ? p.ITSPCTX : p.ITIACTX;
    default: return none;
  }
}

// Scaled query point of raw inputs.
void Scale(const st_Spline &sp, const double raw[3], double q[3]) {
  for (int u = 0; u < sp.d; ++u) {
    const int k = sp.input[u];
    q[u] = (raw[k] - sp.mean[k]) * sp.corrFactor[k] / sp.halfRange[k];
  }
}

// Values of nc splines that share their points and scaling at a scaled point q.
void EvalScaled(const st_Spline *const sp[], int nc, const double q[3], double out[]) {
  const st_Spline &s0 = *sp[0];
  const double *x[3] = {};
  for (int u = 0; u < s0.d; ++u) x[u] = s0.x.data() + s0.rowStart[u];
  const double *coef[3] = {};
  for (int c = 0; c < nc; ++c) coef[c] = sp[c]->coef.data();
  KernelSums(s0.M, s0.d, s0.n, x, q, nc, coef, out);
  double mono[20];  // binomial(3 + 3, 3) = 20 terms at most (d = 3, M = 4)
  Monomials(s0.d, s0.M, q, mono);
  for (int c = 0; c < nc; ++c)
    for (int m = 0; m < s0.npoly; ++m) out[c] += sp[c]->coef[s0.n + m] * mono[m];
}

double EvalScaled(const st_Spline &sp, const double q[3]) {
  const st_Spline *one[1] = {&sp};
  double v;
  EvalScaled(one, 1, q, &v);
  return v;
}

}  // namespace

void PrepareMeasData(st_MeasStore &s) {
  const Takes t = TakingPart(s);
  if (s.Count(COL_Force) > 0 && s.Count(COL_Slip) > 0) ZeroLoadPoints(s, t);
  SlipMidpoints(s, t);
  if (s.thirdKind == TK_Inclination) CamberPoints(s, t);
}

bool SplineSetup(st_Spline &sp, int ch, const st_MeasStore &store, const st_TireParam &param) {
  sp = st_Spline();
  const int n = store.Count(OutputColumn(ch));
  if (n < 1) return false;
  sp.n = n;
  static const int kColumn[3] = {COL_Load, COL_Slip, COL_Third};
  bool thirdUsed = false;
  for (int k = 0; k < 3; ++k) {
    const std::vector<double> &c = store.col[kColumn[k]];
    if (static_cast<int>(c.size()) != n) continue;
    ++sp.nInputs;
    sp.hasInput[k] = true;
    double lo = c[0], hi = c[0];
    for (double v : c) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    sp.minimum[k] = lo;
    sp.maximum[k] = hi;
    sp.mean[k] = (lo + hi) / 2;
    sp.halfRange[k] = (hi - lo) / 2;
    sp.corrFactor[k] = CorrFactor(param, ch, k);
    // An input with a single value cannot be scaled; the characteristic does
    // not depend on it.
    if (!(sp.halfRange[k] > 0 && std::isfinite(sp.halfRange[k]))) {
      TevTire_Msg(TM_Warning, "%s: all %d points have the same %s (%g), input not used.",
                  ch == CH_LongForce ? "Longitudinal force" : ch == CH_LatForce ? "Lateral force"
                  : ch == CH_AlignTorque ? "Aligning torque" : "Camber torque",
                  n, InputName(k, ch, store.thirdKind), lo);
      continue;
    }
    sp.input[sp.d++] = k;
    if (k == SI_Third) thirdUsed = true;
  }
  if (sp.d == 0) {
    TevTire_Msg(TM_Warning, "No input of the characteristic varies, characteristic not fitted.");
    return false;
  }
  sp.M = thirdUsed ? 3 : 2;
  sp.npoly = Binomial(sp.d + sp.M - 1, sp.M - 1);
  sp.rowStart.resize(sp.d);
  sp.x.resize(static_cast<size_t>(sp.d) * n);
  for (int u = 0; u < sp.d; ++u) {
    const int k = sp.input[u];
    const std::vector<double> &c = store.col[kColumn[k]];
    sp.rowStart[u] = u * n;
    for (int j = 0; j < n; ++j)
      sp.x[sp.rowStart[u] + j] = sp.corrFactor[k] * (c[j] - sp.mean[k]) / sp.halfRange[k];
  }
  return true;
}

namespace {

// Column j (rows 0 ... j) of the upper triangle of the spline's system.
void SystemColumn(const st_Spline &sp, double rho, const double *w, int j, double *col) {
  const int n = sp.n;
  if (j < n) {
    const double *x[3] = {};
    for (int u = 0; u < sp.d; ++u) x[u] = sp.x.data() + sp.rowStart[u];
    KernelColumn(sp.M, sp.d, j, x, col);
    col[j] = rho != 0 ? rho / w[j] : 0.0;
    return;
  }
  const int m = j - n;
  double mono[20];
  double q[3];
  for (int i = 0; i < n; ++i) {
    for (int u = 0; u < sp.d; ++u) q[u] = sp.x[sp.rowStart[u] + i];
    Monomials(sp.d, sp.M, q, mono);
    col[i] = mono[m];
  }
  for (int i = n; i <= j; ++i) col[i] = 0.0;
}

// Factors the system in full storage (a, N x N) into a and ipiv and
// estimates its condition: 0, or the SplineFit result codes 1 and 3.
int FactorFull(int N, double *a, std::vector<int> &ipiv) {
  std::vector<int> iwork;
  std::vector<double> work;
  int lwork = -1, info = 0;
  try {
    ipiv.resize(N);
    iwork.resize(N);
    double query = 0.0;
    dsytrf_("U", &N, a, &N, ipiv.data(), &query, &lwork, &info, 1);
    // dlansy and dsycon take N and 2N values of the same work array.
    lwork = std::max(static_cast<int>(query), 2 * N);
    work.resize(static_cast<size_t>(lwork));
  } catch (const std::bad_alloc &) {
    return 3;
  }
  const double anorm = dlansy_("1", "U", &N, a, &N, work.data(), 1, 1);
  dsytrf_("U", &N, a, &N, ipiv.data(), work.data(), &lwork, &info, 1);
  if (info != 0) return 3;
  double rcond = 0.0;
  dsycon_("U", &N, a, &N, ipiv.data(), &anorm, &rcond, work.data(), iwork.data(), &info, 1);
  // A NaN estimate counts as singular, too.
  return info != 0 || !(rcond + 1.0 != 1.0) ? 1 : 0;
}

// The same in packed storage (ap, N (N + 1) / 2).
int FactorPacked(int N, double *ap, std::vector<int> &ipiv) {
  std::vector<double> work;
  std::vector<int> iwork;
  try {
    work.resize(2 * static_cast<size_t>(N));
    ipiv.resize(N);
    iwork.resize(N);
  } catch (const std::bad_alloc &) {
    return 3;
  }
  const double anorm = dlansp_("1", "U", &N, ap, work.data(), 1, 1);
  int info = 0;
  dsptrf_("U", &N, ap, ipiv.data(), &info, 1);
  if (info != 0) return 3;
  double rcond = 0.0;
  dspcon_("U", &N, ap, ipiv.data(), &anorm, &rcond, work.data(), iwork.data(), &info, 1);
  return info != 0 || !(rcond + 1.0 != 1.0) ? 1 : 0;
}

}  // namespace

namespace {

// OpenBLAS's process-wide thread count, looked up at run time: another LAPACK
// has none, and the fit then leaves its threads to it. The fits of several
// measurements may run at once, each asking for a count: the largest count
// asked for is in force.
struct BlasThreadControl {
  using SetFn = void (*)(int);
  using GetFn = int (*)();
  SetFn set = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  GetFn get = reinterpret_cast<GetFn>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
  int max = get ? get() : 1;  // as the process started: OPENBLAS_NUM_THREADS or the cores
  std::mutex mutex;
  std::multiset<int> asked;  // the counts of the requests alive
  int current = 1;
  // While nobody asks, one thread: right for the small systems most fits are.
  BlasThreadControl() {
    if (set) set(1);
  }
  // Puts the largest count asked for in force; with the mutex held.
  void Apply() {
    const int n = asked.empty() ? 1 : *asked.rbegin();
    if (set && n != current) set(n);
    current = n;
  }
};

BlasThreadControl &Blas() {
  static BlasThreadControl control;
  return control;
}

}  // namespace

BlasThreadsRequest::BlasThreadsRequest(int n) : n_(std::clamp(n, 1, std::max(1, Blas().max))) {
  BlasThreadControl &b = Blas();
  const std::lock_guard lock(b.mutex);
  b.asked.insert(n_);
  b.Apply();
}

BlasThreadsRequest::~BlasThreadsRequest() {
  BlasThreadControl &b = Blas();
  const std::lock_guard lock(b.mutex);
  b.asked.erase(b.asked.find(n_));
  b.Apply();
}

int FitBlasThreads(int N, int concurrent) {
  // Below about 2000 unknowns a factorisation gains less from more threads
  // than their start and wait cost, most of all on a busy machine; above it,
  // one thread per 1000 unknowns (measured at 8000: 4 threads 7.3 s, 8
  // threads 4.4 s, 16 threads 5.1 s), sharing the threads OpenBLAS may use
  // among the fits running at once.
  if (N < kThreadedOrder) return 1;
  const int share = std::max(1, Blas().max / std::max(1, concurrent));
  return std::clamp(N / 1000, 1, share);
}

namespace {

// The budget the environment sets, MiB: a whole number from 1 to 2^30 (a
// budget beyond that would overflow the byte count); false for any other text.
bool EnvironmentBudget(const char *e, long *mib) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(e, &end, 10);
  if (end == e || *end != '\0' || errno != 0 || v <= 0 || v > (1L << 30)) return false;
  *mib = v;
  return true;
}

}  // namespace

size_t FitMemoryBudget() {
  long mib = kDefaultBudgetMiB;
  if (const char *e = std::getenv("ROLBENCH_FIT_MEMORY_MB"); e != nullptr && !EnvironmentBudget(e, &mib)) {
    mib = kDefaultBudgetMiB;
  }
  return static_cast<size_t>(mib) << 20;
}

bool FitMemoryBudgetValid() {
  long mib = 0;
  const char *e = std::getenv("ROLBENCH_FIT_MEMORY_MB");
  return e == nullptr || EnvironmentBudget(e, &mib);
}

double FitMemory(int N) { return FullStorage(N) ? FullBytes(N) : PackedBytes(N); }

int FitMaxOrder() {
  const double budget = static_cast<double>(FitMemoryBudget());
  int N = static_cast<int>(std::min<double>(kMaxPackedOrder, std::sqrt(2 * budget / 8)));
  while (N > 0 && PackedBytes(N) > budget) --N;
  return N;
}

void SplineSystem(const st_Spline &sp, double rho, const double *w, double *ap) {
  const int N = sp.n + sp.npoly;
  for (int j = 0; j < N; ++j) SystemColumn(sp, rho, w, j, ap + static_cast<size_t>(j) * (j + 1) / 2);
}

void SplineSystemFull(const st_Spline &sp, double rho, const double *w, double *a) {
  const int N = sp.n + sp.npoly;
  for (int j = 0; j < N; ++j) SystemColumn(sp, rho, w, j, a + static_cast<size_t>(j) * N);
}

int SplineFit(st_Spline &sp, const double *f, const double *w, double rho) {
  return SplineFit(sp, f, w, rho, nullptr);
}

int SplineFit(st_Spline &sp, const double *f, const double *w, double rho, st_FitCache *cache) {
  if (sp.M < 2 || sp.M > 4) {
    std::fputs("alpha2: Formel nur fuer M = 2 ... 4\n", stderr);
    return 3;
  }
  if (rho != 0)
    for (int j = 0; j < sp.n; ++j)
      if (!(w[j] > 0)) return 2;
  const int N = sp.n + sp.npoly;
  if (N > FitMaxOrder()) return 3;
  Blas();
  st_FitCache own;
  st_FitCache &c = cache ? *cache : own;
  st_FitFactor *found = nullptr;
  for (const std::unique_ptr<st_FitFactor> &k : c.kept)
    if (k->rho == rho && k->N == N) found = k.get();
  if (!found) {
    while (!c.kept.empty() && c.kept.size() >= std::max<size_t>(c.slots, 1)) c.kept.erase(c.kept.begin());
    auto fa = std::make_unique<st_FitFactor>();
    fa->full = FullStorage(N);
    // The matrix is not cleared first: the set-up writes every value the
    // factorisation reads (the upper triangle), and clearing gigabytes costs.
    try {
      fa->a = std::make_unique_for_overwrite<double[]>(fa->full ? static_cast<size_t>(N) * N
                                                                : static_cast<size_t>(N) * (N + 1) / 2);
    } catch (const std::bad_alloc &) {
      return 3;
    }
    if (fa->full) SplineSystemFull(sp, rho, w, fa->a.get());
    else SplineSystem(sp, rho, w, fa->a.get());
    fa->result = fa->full ? FactorFull(N, fa->a.get(), fa->ipiv) : FactorPacked(N, fa->a.get(), fa->ipiv);
    fa->rho = rho;
    fa->N = N;
    found = fa.get();
    c.kept.push_back(std::move(fa));
  }
  const st_FitFactor &fa = *found;
  if (fa.result != 0) return fa.result;
  std::vector<double> b;
  try {
    b.resize(N);
  } catch (const std::bad_alloc &) {
    return 3;
  }
  std::copy(f, f + sp.n, b.begin());
  std::fill(b.begin() + sp.n, b.end(), 0.0);
  const int nrhs = 1;
  int info = 0;
  if (fa.full) dsytrs_("U", &N, &nrhs, fa.a.get(), &N, fa.ipiv.data(), b.data(), &N, &info, 1);
  else dsptrs_("U", &N, &nrhs, fa.a.get(), fa.ipiv.data(), b.data(), &N, &info, 1);
  if (info != 0) return 3;
  sp.coef = std::move(b);
  return 0;
}

double SplineEval(const st_Spline &sp, double load, double slip, double third) {
  const double raw[3] = {load, slip, third};
  double q[3];
  Scale(sp, raw, q);
  return EvalScaled(sp, q);
}

bool SplineSameKernel(const st_Spline &a, const st_Spline &b) {
  if (a.d != b.d || a.n != b.n || a.M != b.M || a.npoly != b.npoly || a.x != b.x) return false;
  for (int u = 0; u < a.d; ++u) {
    const int k = a.input[u];
    if (b.input[u] != k || a.mean[k] != b.mean[k] || a.halfRange[k] != b.halfRange[k] ||
        a.corrFactor[k] != b.corrFactor[k])
      return false;
  }
  return true;
}

void SplineEvalGroup(const st_Spline *const sp[], int nc, double load, double slip, double third,
                     double out[]) {
  const double raw[3] = {load, slip, third};
  double q[3];
  Scale(*sp[0], raw, q);
  EvalScaled(sp, nc, q, out);
}

double SplineCheck(const st_Spline &sp, const double *f) {
  TevTire_Msg(TM_Info, "Checking of the fitting ...");
  double maxDiff = -1.0;
  bool listed = false;
  for (int j = 0; j < sp.n; ++j) {
    double q[3];
    for (int u = 0; u < sp.d; ++u) q[u] = sp.x[sp.rowStart[u] + j];
    const double calc = EvalScaled(sp, q);
    const double diff = std::fabs(calc - f[j]);
    if (diff > maxDiff) maxDiff = diff;
    if (!(diff > 1.0)) continue;
    if (!listed) {
      listed = true;
      TevTire_Msg(TM_Fragment, "Difference > 1 N\n");
      TevTire_Msg(TM_Fragment, "  i |");
      for (int u = 0; u < sp.d; ++u) TevTire_Msg(TM_Fragment, "     X_%1d    ", u);
      TevTire_Msg(TM_Fragment, "  meas. point ");
      TevTire_Msg(TM_Fragment, "  calc. point ");
      TevTire_Msg(TM_Fragment, "\n");
      TevTire_Msg(TM_Fragment, "----+");
      for (int u = 0; u < sp.d + 2; ++u) TevTire_Msg(TM_Fragment, "-------------");
      TevTire_Msg(TM_Fragment, "\n");
    }
    TevTire_Msg(TM_Fragment, "%3d  ", j);
    for (int u = 0; u < sp.d; ++u) {
      const int k = sp.input[u];
      TevTire_Msg(TM_Fragment, "  %10g", q[u] * sp.halfRange[k] / sp.corrFactor[k] + sp.mean[k]);
    }
    TevTire_Msg(TM_Fragment, "  %10g", f[j]);
    TevTire_Msg(TM_Fragment, "  %10g", calc);
    TevTire_Msg(TM_Fragment, "  %10g ", diff);
    TevTire_Msg(TM_Fragment, "\n");
  }
  TevTire_Msg(TM_Info, "Maximal difference between measured and calculated points = %e", maxDiff);
  return maxDiff;
}

std::unique_ptr<st_Spline> FitCharacteristic(int ch, const st_MeasStore &store,
                                             const st_TireParam &param) {
  return FitCharacteristic(ch, store, param, nullptr);
}

std::unique_ptr<st_Spline> FitCharacteristic(int ch, const st_MeasStore &store,
                                             const st_TireParam &param, st_FitCache *cache) {
  const int out = OutputColumn(ch);
  if (store.Count(out) < 1) return nullptr;
  static const char *const kTitle[CH_Count] = {"# Longitudinal force:", "# Lateral force:",
                                              "# Aligning torque:", "# Camber torque:"};
  TevTire_Msg(TM_Info, "%s", kTitle[ch]);
  auto sp = std::make_unique<st_Spline>();
  if (!SplineSetup(*sp, ch, store, param)) return nullptr;
  const double *f = store.col[out].data();
  const std::vector<double> w(sp->n, 1.0);
  auto fit = [&](double rho) { return SplineFit(*sp, f, w.data(), rho, cache); };
  auto exitLadder = []() {
    TevTire_Msg(TM_Fatal, "Approximation with rho=1.e-4 failed -> Exit\n");
    TevTire_Exit(1);
  };

  const double rho = param.ITSRHO;
  if (rho != 0) {
    TevTire_Msg(TM_Info, ".... Approximation of the measurement with rho=%f ...", rho);
    if (fit(rho) != 0) exitLadder();
    SplineCheck(*sp, f);
  } else {
    TevTire_Msg(TM_Info, "Interpolation of the measurement ...");
    const int r = fit(0.0);
    bool done = r == 0 && SplineCheck(*sp, f) <= 1e-5;
    if (!done && r == 0) {
      TevTire_Msg(TM_Info, ".... Interpolation failed, therefore");
      TevTire_Msg(TM_Info, "      approximation of the measurement (rho=1.e-2) ...");
      done = fit(1e-2) == 0;
      if (done) SplineCheck(*sp, f);
    }
    if (!done) {
      TevTire_Msg(TM_Info, ".... Interpolation failed, therefore");
      TevTire_Msg(TM_Info, "      approximation of the measurement (rho=1.e-6) ...");
      done = fit(1e-6) == 0;
      if (done) SplineCheck(*sp, f);
    }
    if (!done) {
      TevTire_Msg(TM_Info, ".... Approximation with rho=1.e-6 failed, therefore");
      TevTire_Msg(TM_Info, "      next approximation of the measurement (rho=1.e-4) ...");
      if (fit(1e-4) != 0) exitLadder();
      SplineCheck(*sp, f);
    }
  }
  TevTire_Msg(TM_Info, "Fitting process finished.\n");
  return sp;
}

namespace {

// Set-up of characteristic `ch` into sp and the order of its system, 0 when
// it is absent; the set-up runs silently (the fit itself gives its messages).
int SystemOrder(int ch, const st_MeasStore &store, const st_TireParam &param, st_Spline &sp) {
  TevTire_MsgBuffer quiet;
  return SplineSetup(sp, ch, store, param) ? sp.n + sp.npoly : 0;
}

const char *const kName[CH_Count] = {"longitudinal force", "lateral force", "aligning torque",
                                     "camber torque"};

}  // namespace

void FitCharacteristics(const st_MeasStore *const store[CH_Count], const st_TireParam &param,
                        std::unique_ptr<st_Spline> out[CH_Count]) {
  if (!FitMemoryBudgetValid()) {
    TevTire_Msg(TM_Fatal,
                "ROLBENCH_FIT_MEMORY_MB = '%s' is refused: the fitting's memory budget is a whole number of MiB "
                "from 1 to 1073741824\n",
                std::getenv("ROLBENCH_FIT_MEMORY_MB"));
    TevTire_Exit(1);
  }
  const int maxOrder = FitMaxOrder();
  const double budget = static_cast<double>(FitMemoryBudget());
  double need[CH_Count] = {};
  int order[CH_Count] = {};
  st_Spline setup[CH_Count];
  for (int ch = 0; ch < CH_Count; ++ch) {
    const int N = order[ch] = SystemOrder(ch, *store[ch], param, setup[ch]);
    if (N > maxOrder) {
      const int npoly = N - store[ch]->Count(OutputColumn(ch));
      TevTire_Msg(TM_Fatal,
                  "Measurement too large for the fitting: the %s has %d points with the fitting's "
                  "own, its system would need %.0f MiB; the fitting takes at most %d points "
                  "(memory budget %.0f MiB, environment variable ROLBENCH_FIT_MEMORY_MB)\n",
                  kName[ch], N - npoly, PackedBytes(N) / 1048576.0, maxOrder - npoly,
                  budget / 1048576.0);
      TevTire_Exit(1);
    }
    need[ch] = N > 0 ? FitMemory(N) : 0.0;
  }

  // The aligning and camber torques that share the lateral force's points and
  // scaling (the default correction factors) have its very systems: they are
  // fitted right after it on its thread, and each factorisation serves all
  // of them whose ladder asks for the same smoothing parameter.
  int members = 1;  // characteristics fitted by the lateral force's job
  if (order[CH_LatForce] > 0)
    while (CH_LatForce + members < CH_Count && order[CH_LatForce + members] > 0 &&
           SplineSameKernel(setup[CH_LatForce], setup[CH_LatForce + members]))
      ++members;
  for (int m = 1; m < members; ++m) need[CH_LatForce + m] = 0.0;
  // Their ladders mostly ask for the same two smoothing parameters one after
  // the other: two factorisations are kept when the budget holds both.
  const size_t slots = members > 1 && 2 * need[CH_LatForce] <= budget ? 2 : 1;
  need[CH_LatForce] *= static_cast<double>(slots);

  // Large fits run one at a time with OpenBLAS's threads: two factorisations
  // sharing its one thread pool took longer than one after the other
  // (8000 unknowns: three at once with 5 threads each 18.4 s, one after
  // another with 8 threads 13.2 s). Small fits run beside them, on one thread.
  int largest = 0;
  for (int ch = 0; ch < CH_Count; ++ch) largest = std::max(largest, order[ch]);
  const BlasThreadsRequest threads(FitBlasThreads(largest, 1));

  // The fits run at the same time as far as their arrays fit the budget
  // together (large ones one at a time), each keeping its messages; they are handed on in the order of
  // the characteristics, and a fit that ends the process does so after the
  // messages of the fits before it and its own, as one after another would.
  struct Job {
    std::thread thread;
    std::vector<st_Msg> msgs;
    int errFlag = 0;
    std::exception_ptr error;
  };
  Job job[CH_Count];
  int next = 0;  // first fit not yet finished and handed on
  double running = 0.0;
  std::exception_ptr first;
  // The share of a fit in the work: its factorisation's cost, order cubed.
  double work = 0.0, done = 0.0;
  for (int ch = 0; ch < CH_Count; ++ch) work += std::pow(static_cast<double>(order[ch]), 3);
  Progress progress("Spline fit");
  auto finish = [&]() {
    Job &j = job[next];
    if (j.thread.joinable()) j.thread.join();
    done += std::pow(static_cast<double>(order[next]), 3);
    if (work > 0) progress.Update(done / work);
    running -= need[next];
    if (!first) {
      TevTire_Replay(j.msgs);
      if (j.errFlag != 0) TevTire_SetErrFlag(j.errFlag);
      first = j.error;
    }
    ++next;
  };
  auto largeRunning = [&](int ch) {
    for (int k = next; k < ch; ++k)
      if (order[k] >= kThreadedOrder) return true;
    return false;
  };
  for (int ch = 0; ch < CH_Count; ++ch) {
    if (ch > CH_LatForce && ch < CH_LatForce + members) continue;  // fitted by the lateral force's job
    while (next < ch && (running + need[ch] > budget ||
                         (order[ch] >= kThreadedOrder && largeRunning(ch))))
      finish();
    running += need[ch];
    const int count = ch == CH_LatForce ? members : 1;
    auto fit = [&job, &out, ch, count, slots, &store, &param]() {
      st_FitCache cache;
      cache.slots = count > 1 ? slots : 1;
      for (int k = ch; k < ch + count; ++k) {
        TevTire_MsgBuffer buffer;
        try {
          out[k] = FitCharacteristic(k, *store[k], param, &cache);
        } catch (...) {
          job[k].error = std::current_exception();
        }
        job[k].msgs = buffer.Release();
        job[k].errFlag = buffer.ErrFlag();
        if (job[k].error) break;
      }
    };
    Job &j = job[ch];
    try {
      j.thread = std::thread(fit);
    } catch (const std::system_error &) {
      fit();  // no thread to be had: this fit runs here
    }
  }
  while (next < CH_Count) finish();
  if (first) std::rethrow_exception(first);
}
