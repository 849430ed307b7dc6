// quorel: the double-integral kernel behind the second moments.
//
// K(a, b, c) = integral over 0 < u < s < t of exp(la u) exp(lb (s - u))
// exp(lc (t - s)) is t^2 times the second divided difference of exp at
// t la, t lb, t lc. The closed forms divide by differences of eigenvalues,
// so eigenvalues that are equal in exact arithmetic but come back from the
// eigen solver a few bits apart would turn rounding noise into huge
// errors. Each case is therefore evaluated as a divided difference that
// switches to a Taylor expansion when its points are close, closeness being
// absolute in t lambda (1e-17 and -1e-17 are close, however far apart they
// are relatively).
#include "rate_kernels/rate_kernels.h"

#include "common/frame.h"

#include <cmath>
#include <complex>

namespace {

typedef std::complex<double> cx;

// Below this distance of the scaled eigenvalues the series are used; above
// it the quotients lose at most a few bits.
const double close_distance = 1.0;

// (e^x - e^y) / (x - y), with ex = e^x and ey = e^y. For close points it is
// e^m sinh(h) / h with m the midpoint and h the half distance.
cx exp_dd1(cx x, cx y, cx ex, cx ey) {
  const cx h = 0.5 * (x - y);
  if (std::abs(h) < 0.5 * close_distance) {
    const cx h2 = h * h;
    cx term = 1.0, sum = 1.0;
    for (int k = 1; k <= 12; ++k) {
      term *= h2 / double((2 * k) * (2 * k + 1));
      sum += term;
    }
    return std::exp(0.5 * x + 0.5 * y) * sum;
  }
  return (ex - ey) / (x - y);
}

// Second divided difference of exp at x0, x1, x2 (symmetric in them), with
// their exponentials e0, e1, e2.
cx exp_dd2(cx x0, cx x1, cx x2, cx e0, cx e1, cx e2) {
  const double d01 = std::abs(x0 - x1), d02 = std::abs(x0 - x2), d12 = std::abs(x1 - x2);
  if (d01 < close_distance && d02 < close_distance && d12 < close_distance) {
    // All three close: expand around their mean m. The divided difference
    // of y^(j + 2) at three points is the complete homogeneous symmetric
    // polynomial h_j of the points.
    const cx m = (x0 + x1 + x2) / 3.0;
    const cx y0 = x0 - m, y1 = x1 - m, y2 = x2 - m;
    cx a = 1.0, b = 1.0, c = 1.0;  // h_j(y0), h_j(y0, y1), h_j(y0, y1, y2)
    double fact = 2.0;             // (j + 2)!
    cx sum = c / fact;
    for (int j = 1; j <= 30; ++j) {
      a = a * y0;
      b = a + y1 * b;
      c = b + y2 * c;
      fact *= double(j + 2);
      sum += c / fact;
    }
    return std::exp(m) * sum;
  }
  // Divide by the farthest pair (p, r); q is the third point. A NaN
  // distance lands here and propagates.
  if (d01 >= d02 && d01 >= d12)
    return (exp_dd1(x0, x2, e0, e2) - exp_dd1(x2, x1, e2, e1)) / (x0 - x1);
  if (d02 >= d12)
    return (exp_dd1(x0, x1, e0, e1) - exp_dd1(x1, x2, e1, e2)) / (x0 - x2);
  return (exp_dd1(x1, x0, e1, e0) - exp_dd1(x0, x2, e0, e2)) / (x1 - x2);
}

// Exact equality of complex doubles: both parts, no tolerance.
inline bool same(const cx& u, const cx& v) { return u.real() == v.real() && u.imag() == v.imag(); }

}  // namespace

arma::cx_cube auxmat2_cpp(arma::cx_vec values, double t) {
  const long long n = values.n_elem;
  quorel::check_cube_size(n, n, n);
  if (n == 0) return arma::cx_cube();
  arma::cx_cube k(n, n, n, arma::fill::zeros);

  // t lambda and its exponential, once per eigenvalue.
  arma::cx_vec x(n), e(n);
  for (long long i = 0; i < n; ++i) {
    x[i] = cx(t * values[i].real(), t * values[i].imag());
    e[i] = std::exp(x[i]);
  }
  const double t2 = t * t;

  for (long long a = 0; a < n; ++a) {
    for (long long b = 0; b < n; ++b) {
      for (long long c = 0; c < n; ++c) {
        const cx& la = values[a];
        const cx& lb = values[b];
        const cx& lc = values[c];
        cx v;
        if (same(la, lb) && same(lb, lc)) {
          v = (t2 * 0.5) * e[a];
        } else if (same(la, lb)) {
          // la = lb, lb != lc: f[xa, xa, xc]
          v = t2 * exp_dd2(x[a], x[a], x[c], e[a], e[a], e[c]);
        } else if (same(la, lc)) {
          // la = lc, la != lb: f[xa, xb, xa]
          v = t2 * exp_dd2(x[a], x[b], x[a], e[a], e[b], e[a]);
        } else if (same(lb, lc)) {
          // lb = lc, la != lb: f[xa, xb, xb]
          v = t2 * exp_dd2(x[a], x[b], x[b], e[a], e[b], e[b]);
        } else {
          v = t2 * exp_dd2(x[a], x[b], x[c], e[a], e[b], e[c]);
        }
        k.at(a, b, c) = v;
      }
    }
  }
  return k;
}

arma::vec hobolth_fun(Rcpp::List eigen, double t, int x, int a, int b, int c, int d, int y) {
  const arma::cx_vec lambda = quorel::as_cx_vec(quorel::element(eigen, "values"));
  const arma::cx_mat u = quorel::as_cx_mat(quorel::element(eigen, "vectors"));
  const arma::cx_mat v = quorel::as_cx_mat(quorel::element(eigen, "invvectors"));

  const arma::cx_cube k = auxmat2_cpp(lambda, t);
  const long long n = lambda.n_elem;

  using quorel::at;
  cx s(0.0, 0.0);
  for (long long p = 0; p < n; ++p) {
    for (long long q = 0; q < n; ++q) {
      for (long long r = 0; r < n; ++r) {
        s += at(u, x, p) * at(v, p, a) * at(u, b, q) * at(v, q, c) * at(u, d, r) * at(v, r, y) *
             k.at(p, q, r);
      }
    }
  }
  arma::vec out(1);
  out[0] = s.real();
  return out;
}
