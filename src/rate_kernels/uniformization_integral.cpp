// quorel: the integral over (0, t) of exp(Qs) B exp(Q(t - s)) ds by
// uniformization: sum over k >= 1 of Pois(k; mu t) M_(k-1), where
// M_j = sum over l of R^l (B / mu) R^(j - l), until the mass x P(N > k) left
// is at most 1e-7. Where exp(-mu t) is no normal double the interval is
// halved instead, and I(2u) = I(u) P(u) + P(u) I(u) doubles it back.
#include "common/frame.h"
#include "rate_kernels/poisson_weights.h"
#include "rate_kernels/rate_kernels.h"
#include "rate_kernels/uniformization_squaring.h"

#include <cmath>

arma::mat uniformization_mean(double t, arma::mat B, arma::mat rate) {
  const arma::vec negated_diagonal = -1.0 * arma::vec(rate.diag());
  const double mu = quorel::max_of(negated_diagonal);
  const arma::uword n = B.n_cols;
  if (rate.n_rows != n || rate.n_cols != n) quorel::fail_size("addition", n, n, rate.n_rows, rate.n_cols);
  const arma::mat r = arma::eye(n, n) + rate / mu;

  arma::mat s(n, n, arma::fill::zeros);
  const double e = std::exp((-mu) * t);
  arma::mat rk = arma::eye(n, n);
  const arma::mat bs = B / mu;
  arma::mat m = bs;

  // A chain without any exit (Q = 0) stays put: exp(Qs) = I and the
  // integral is t B. The series cannot say so, since every one of its terms
  // carries B / mu, so that case is answered directly.
  if (mu == 0 && std::isfinite(t) && t != 0 && !rate.is_empty() && !arma::any(arma::vectorise(rate) != 0)) {
    quorel::check_same_size(s, B, "addition");
    return t * B;
  }

  const double x = t * mu;
  double remaining = x * (1 - e);
  if (!(remaining > 1e-7)) return s;
  quorel::interrupt_poll poll;
  if (quorel::needs_squaring(x, e)) {
    quorel::check_same_size(s, m, "addition");
    return quorel::squared_integral(x, rate, r, bs, poll);
  }
  const quorel::poisson_series weights(x, e);
  const double work = quorel::product_work(n);
  for (double k = 1;; ++k) {
    const quorel::poisson_weight w = weights.at(k);
    quorel::check_same_size(s, m, "addition");
    quorel::add_weighted(s, m, w);
    rk = rk * r;
    m = m * r + rk * bs;
    poll.tick(3 * work);
    remaining -= x * w.value;
    if (!(remaining > 1e-7) || weights.last(k)) break;
  }
  return s;
}

extern "C" SEXP uniformization_mean_R(SEXP t, SEXP B, SEXP rate) {
  return quorel::entry([&] {
    const double tt = quorel::as_double(t);
    const arma::mat b = quorel::as_mat(B);
    const arma::mat q = quorel::as_mat(rate);
    return quorel::numeric_matrix_result(uniformization_mean(tt, b, q));
  });
}
