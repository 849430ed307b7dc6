// quorel: Poisson weights of the uniformization series.
#include "rate_kernels/poisson_weights.h"

#include <cfloat>
#include <cmath>

namespace quorel {

poisson_series::poisson_series(double x, double e)
    : x_(x), e_(e), finite_positive_(std::isfinite(x) && x > 0), capped_(finite_positive_), cap_(0) {
  if (capped_) cap_ = std::floor(x + 20.0 * std::sqrt(x) + 50.0);
}

poisson_weight poisson_series::at(double k) const {
  poisson_weight w;
  w.direct = true;
  w.e = e_;
  if (finite_positive_) {
    // k! overflows from k = 171 on; exp(-x) leaves the normal range above
    // x of about 708; x^k overflows silently.
    if (!(e_ >= DBL_MIN) || k > 170) {
      w.direct = false;
    } else {
      w.p = std::pow(x_, k);
      if (!std::isfinite(w.p)) w.direct = false;
    }
    if (!w.direct) {
      // Loader's saddle-point form, accurate to rounding for every k and x.
      w.p = w.g = NAN;
      w.value = R::dpois(k, x_, 0);
      return w;
    }
    w.g = Rf_gammafn(k + 1);
  } else {
    // x = 0, negative or not finite: the plain formula, as it stands.
    w.p = std::pow(x_, k);
    w.g = Rf_gammafn(k + 1);
  }
  w.value = (w.e * w.p) / w.g;
  return w;
}

double poisson_series::tail_after(double k, double w) const {
  if (!(k + 2 > x_)) return INFINITY;
  return w * (x_ / (k + 1)) / (1 - x_ / (k + 2));
}

void add_weighted(arma::mat& s, const arma::mat& m, const poisson_weight& w) {
  double* out = s.memptr();
  const double* in = m.memptr();
  const arma::uword n = s.n_elem;
  if (w.direct) {
    for (arma::uword i = 0; i < n; ++i) out[i] += ((in[i] * w.e) * w.p) / w.g;
  } else {
    for (arma::uword i = 0; i < n; ++i) out[i] += in[i] * w.value;
  }
}

}  // namespace quorel
