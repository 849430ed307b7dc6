// quorel: the double-integral kernel behind the second moments.
//
// K(a, b, c) = integral over 0 < u < s < t of exp(la u) exp(lb (s - u))
// exp(lc (t - s)) is t^2 times the second divided difference of exp at
// t la, t lb, t lc. The closed forms divide by differences of eigenvalues,
// so eigenvalues that are equal in exact arithmetic but come back from the
// eigen solver a few bits apart would turn rounding noise into huge
// errors. Each case is therefore evaluated as a divided difference that
// switches to a Taylor expansion when its points are close (see
// divided_differences.h).
#include "rate_kernels/rate_kernels.h"

#include "common/frame.h"
#include "rate_kernels/divided_differences.h"

#include <cmath>
#include <complex>

namespace {

typedef std::complex<double> cx;
using quorel::exp_divided_difference2;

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

  // Slice by slice, so the writes run along memory.
  quorel::interrupt_poll poll;
  for (long long c = 0; c < n; ++c) {
    for (long long b = 0; b < n; ++b) {
      for (long long a = 0; a < n; ++a) {
        const cx& la = values[a];
        const cx& lb = values[b];
        const cx& lc = values[c];
        cx v;
        if (same(la, lb) && same(lb, lc)) {
          v = (t2 * 0.5) * e[a];
        } else if (same(la, lb)) {
          // la = lb, lb != lc: f[xa, xa, xc]
          v = t2 * exp_divided_difference2(x[a], x[a], x[c], e[a], e[a], e[c]);
        } else if (same(la, lc)) {
          // la = lc, la != lb: f[xa, xb, xa]
          v = t2 * exp_divided_difference2(x[a], x[b], x[a], e[a], e[b], e[a]);
        } else if (same(lb, lc)) {
          // lb = lc, la != lb: f[xa, xb, xb]
          v = t2 * exp_divided_difference2(x[a], x[b], x[b], e[a], e[b], e[b]);
        } else {
          v = t2 * exp_divided_difference2(x[a], x[b], x[c], e[a], e[b], e[c]);
        }
        k.at(a, b, c) = v;
      }
      poll.tick(100.0 * n);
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
  quorel::interrupt_poll poll;
  cx s(0.0, 0.0);
  for (long long p = 0; p < n; ++p) {
    poll.tick(40.0 * n * n);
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
