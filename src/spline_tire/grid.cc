#include "grid.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "rolbench/spline_tire/tevtire.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;  // double-precision machine epsilon

// Slope of the straight line through the neighbours of node i (0 where the
// neighbours do not span a positive distance).
double LineSlope(const std::vector<double> &x, const double *y, int n, int i) {
  const int lo = i > 0 ? i - 1 : 0;
  const int hi = i < n - 1 ? i + 1 : n - 1;
  const double dx = x[hi] - x[lo];
  return dx > 0 ? (y[hi] - y[lo]) / dx : 0.0;
}

// Slopes along one dimension: the elimination of the tridiagonal system
// depends on the spacings only, so it is done once per direction.
class LineSolver {
 public:
  LineSolver(const std::vector<double> &x, int dim) : x_(x), n_(static_cast<int>(x.size())) {
    for (int i = 0; i + 1 < n_; ++i) {
      if (x_[i + 1] - x_[i] <= 0) {
        std::printf("\n*** Fehler in biku_rb_gen:\n dx[%d] in %2d.-dim. = %8.4g\n\n", i, dim + 1,
                    x_[i + 1] - x_[i]);
        status_ = 1;
        return;
      }
    }
    const int m = n_ - 2;  // interior slopes
    if (m < 2) return;
    diag_.resize(m);
    for (int k = 0; k < m; ++k) {
      const int i = k + 1;
      const double hl = x_[i] - x_[i - 1], hr = x_[i + 1] - x_[i];
      double b = 2 * (1 / hl + 1 / hr);
      if (k > 0) b -= (1 / hl) * (1 / hl) / diag_[k - 1];  // a_i c_{i-1} / pivot_{i-1}
      if (!(std::fabs(b) > kEps)) {
        std::printf("\n*** Fehler in biku_rb_gen_dSdx beim Aufruf von trdiag! \n");
        status_ = 2;
        diag_.clear();
        return;
      }
      diag_[k] = b;
    }
    solved_ = true;
  }

  int status() const { return status_; }

  // True when the line had to use straight-line slopes for lack of nodes.
  bool shortLine() const { return status_ == 0 && n_ >= 2 && n_ < 4; }

  // Slopes s of the values y (n values, step `step` apart in memory).
  void Slopes(const double *y, int step, double *s) const {
    std::vector<double> v(n_);
    for (int i = 0; i < n_; ++i) v[i] = y[static_cast<size_t>(i) * step];
    std::vector<double> out(n_, 0.0);
    if (n_ >= 2) {
      for (int i = 0; i < n_; ++i) out[i] = LineSlope(x_, v.data(), n_, i);
    }
    if (status_ == 0 && n_ >= 3) {
      const double h0 = x_[1] - x_[0], h1 = x_[2] - x_[1];
      out[0] = (1 / h0 + 0.5 / (h0 + h1)) * (v[1] - v[0]) - h0 * (v[2] - v[1]) / (2 * h1 * (h0 + h1));
      const double a = x_[n_ - 2] - x_[n_ - 3], b = x_[n_ - 1] - x_[n_ - 2];
      out[n_ - 1] = (0.5 / (a + b) + 1 / b) * (v[n_ - 1] - v[n_ - 2]) -
                    b * (v[n_ - 2] - v[n_ - 3]) / (2 * a * (a + b));
    }
    if (solved_) {
      const int m = n_ - 2;
      std::vector<double> r(m);
      for (int k = 0; k < m; ++k) {
        const int i = k + 1;
        const double hl = x_[i] - x_[i - 1], hr = x_[i + 1] - x_[i];
        r[k] = 3 * ((v[i + 1] - v[i]) / (hr * hr) + (v[i] - v[i - 1]) / (hl * hl));
      }
      r[0] -= out[0] / (x_[1] - x_[0]);
      r[m - 1] -= out[n_ - 1] / (x_[n_ - 1] - x_[n_ - 2]);
      for (int k = 1; k < m; ++k) {
        const double hl = x_[k + 1] - x_[k];
        r[k] -= (1 / hl) / diag_[k - 1] * r[k - 1];
      }
      out[m] = r[m - 1] / diag_[m - 1];
      for (int k = m - 2; k >= 0; --k) {
        const double hr = x_[k + 2] - x_[k + 1];
        out[k + 1] = (r[k] - (1 / hr) * out[k + 2]) / diag_[k];
      }
    }
    for (int i = 0; i < n_; ++i) s[static_cast<size_t>(i) * step] = out[i];
  }

 private:
  const std::vector<double> &x_;
  int n_;
  int status_ = 0;
  bool solved_ = false;
  std::vector<double> diag_;  // pivots of the elimination
};

}  // namespace

bool GridSplineInit(st_GridSpline &g, int d, const int count[], const double first[],
                    const double last[], long maxNodes) {
  g = st_GridSpline();
  if (d < 1 || d > kGridMaxDim) return false;
  long n = 1;
  for (int k = 0; k < d; ++k) {
    if (count[k] < 1 || count[k] > maxNodes) return false;
    n *= count[k];
    if (n > maxNodes) return false;
  }
  g.d = d;
  g.nCoef = 1 << (2 * d);
  g.N = static_cast<int>(n);
  for (int k = d - 1, s = 1, p = 1; k >= 0; --k) {
    g.count[k] = count[k];
    g.stride[k] = s;
    g.power[k] = p;
    s *= count[k];
    p *= 4;
  }
  for (int k = 0; k < d; ++k) {
    g.axis[k].resize(count[k]);
    for (int i = 0; i < count[k]; ++i)
      g.axis[k][i] = count[k] > 1 ? first[k] + i * (last[k] - first[k]) / (count[k] - 1) : first[k];
  }
  g.coef.assign(static_cast<size_t>(g.N) * g.nCoef, 0.0f);
  return true;
}

int GridSplineGenerate(st_GridSpline &g) {
  const int d = g.d, N = g.N, nd = 1 << d;
  int result = 0;
  // Nodal derivatives, one array per combination of orders (bit k: d/dx_k).
  std::vector<std::vector<double>> D;
  try {
    D.assign(nd, std::vector<double>(N));
  } catch (const std::bad_alloc &) {
    std::printf("\n*** Fehler in biku_gen_r beim Speicher allokieren! \n");
    return 3;
  }
  for (int i = 0; i < N; ++i) D[0][i] = g.coef[static_cast<size_t>(i) * g.nCoef];
  std::vector<LineSolver> solvers;
  for (int k = 0; k < d; ++k) {
    solvers.emplace_back(g.axis[k], k);
    if (solvers[k].status() > result) result = solvers[k].status();
    if (solvers[k].status() != 0 || solvers[k].shortLine())
      TevTire_Msg(TM_Warning,
                  "Grid spline: %d nodes along dimension %d, slopes of the straight lines "
                  "through the neighbouring nodes used.",
                  g.count[k], k + 1);
  }
  for (int bits = 1; bits < nd; ++bits) {
    int k = d - 1;
    while (!(bits & (1 << k))) --k;
    const std::vector<double> &src = D[bits & ~(1 << k)];
    std::vector<double> &dst = D[bits];
    const int n = g.count[k], step = g.stride[k];
    // Every line along k starts at a node whose index along k is 0.
    for (int i = 0; i < N; ++i) {
      if ((i / step) % n != 0) continue;
      solvers[k].Slopes(src.data() + i, step, dst.data() + i);
    }
  }

  // Hermite data of a cell -> power coefficients along each dimension.
  for (int i = 0; i < N; ++i) {
    int idx[kGridMaxDim];
    bool cell = true;
    for (int k = 0; k < d; ++k) {
      idx[k] = (i / g.stride[k]) % g.count[k];
      if (g.count[k] > 1 && idx[k] == g.count[k] - 1) cell = false;
    }
    float *out = g.coef.data() + static_cast<size_t>(i) * g.nCoef;
    if (!cell) {
      for (int c = 1; c < g.nCoef; ++c) out[c] = 0.0f;
      continue;
    }
    // G[j0 j1 j2] with j = 0 value and 1 slope at the lower node, 2 value and
    // 3 slope at the upper node of each dimension; index j0*power[0] + ...
    std::vector<double> G(g.nCoef);
    for (int c = 0; c < g.nCoef; ++c) {
      int node = i, bits = 0;
      for (int k = 0; k < d; ++k) {
        const int j = (c / g.power[k]) % 4;
        if (j >= 2 && g.count[k] > 1) node += g.stride[k];
        if (j & 1) bits |= 1 << k;
      }
      G[c] = D[bits][node];
    }
    for (int k = 0; k < d; ++k) {
      const double h = g.count[k] > 1 ? g.axis[k][idx[k] + 1] - g.axis[k][idx[k]] : 0.0;
      const int p = g.power[k];
      for (int c = 0; c < g.nCoef; ++c) {
        if ((c / p) % 4 != 0) continue;
        const double y0 = G[c], s0 = G[c + p], y1 = G[c + 2 * p], s1 = G[c + 3 * p];
        G[c] = y0;
        if (h > 0) {
          G[c + p] = s0;
          G[c + 2 * p] = (3 * (y1 - y0) / h - 2 * s0 - s1) / h;
          G[c + 3 * p] = (2 * (y0 - y1) / h + s0 + s1) / (h * h);
        } else {
          // No cell along this dimension: the polynomial is constant in it.
          G[c + p] = G[c + 2 * p] = G[c + 3 * p] = 0.0;
        }
      }
    }
    for (int c = 0; c < g.nCoef; ++c) out[c] = static_cast<float>(G[c]);
  }
  return result;
}

double GridSplineEval(const st_GridSpline &g, const double x[]) {
  int node = 0;
  double t[kGridMaxDim] = {};
  for (int k = 0; k < g.d; ++k) {
    const std::vector<double> &a = g.axis[k];
    const int n = g.count[k];
    int lo = 0;
    if (n > 1) {
      // Bisection for the cell with a[lo] <= x <= a[lo + 1]; below the first
      // node the first cell is used.
      int hi = n - 1;
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (x[k] >= a[mid]) lo = mid;
        else hi = mid;
      }
      const double h = a[lo + 1] - a[lo];
      t[k] = h > 0 ? std::fmin(std::fmax(x[k] - a[lo], 0.0), h) : 0.0;
    }
    node += lo * g.stride[k];
  }
  const float *c = g.coef.data() + static_cast<size_t>(node) * g.nCoef;
  // Horner along the last dimension first, collapsing groups of four.
  double v[64];  // 4^kGridMaxDim
  for (int i = 0; i < g.nCoef; ++i) v[i] = c[i];
  int len = g.nCoef;
  for (int k = g.d - 1; k >= 0; --k) {
    len /= 4;
    for (int i = 0; i < len; ++i)
      v[i] = ((v[4 * i + 3] * t[k] + v[4 * i + 2]) * t[k] + v[4 * i + 1]) * t[k] + v[4 * i];
  }
  return v[0];
}
