// quorel: transition matrices P(t) = exp(Qt) from a spectral record, by
// U diag(exp(lambda t)) V or, when the record asks for it, by
// uniformization of its rate matrix.
#include "common/frame.h"
#include "rate_kernels/poisson_weights.h"
#include "rate_kernels/rate_kernels.h"
#include "rate_kernels/uniformization_squaring.h"

#include <complex>

namespace {

using quorel::element;

// exp(Qt) = sum over k of Pois(k; mu t) R^k with R = I + Q / mu; the sum
// stops once the Poisson mass left is at most 1e-9. Where exp(-mu t) is no
// normal double that series is out of reach, and the interval is halved
// and squared back instead.
arma::mat uniformized_transition_matrix(double t, const arma::mat& rate) {
  const arma::vec negated_diagonal = -1.0 * arma::vec(rate.diag());
  const double mu = quorel::max_of(negated_diagonal);
  const arma::uword n = rate.n_cols;
  if (rate.n_rows != n) quorel::fail_size("addition", n, n, rate.n_rows, n);
  const arma::mat r = arma::eye(n, n) + rate / mu;

  const double e = std::exp((-mu) * t);
  quorel::interrupt_poll poll;
  if (quorel::needs_squaring(mu * t, e)) return quorel::squared_transition_matrix(mu * t, rate, r, poll);

  arma::mat p(n, n, arma::fill::zeros);
  arma::mat rk = arma::eye(n, n);
  const quorel::poisson_series weights(mu * t, e);
  const double work = quorel::product_work(n);
  double remaining = 1.0;
  for (double k = 0;; ++k) {
    const quorel::poisson_weight w = weights.at(k);
    quorel::add_weighted(p, rk, w);
    remaining -= w.value;
    if (!(remaining > 1e-9) || weights.last(k)) break;
    rk = rk * r;
    poll.tick(work);
  }
  return p;
}

// The record's five elements, read and converted in this order whatever
// "replicate" says.
arma::mat transition_matrix(Rcpp::List eigen, double t, arma::mat (*uniformize)(double, arma::mat)) {
  const arma::cx_mat u = quorel::as_cx_mat(element(eigen, "vectors"));
  const arma::cx_mat v = quorel::as_cx_mat(element(eigen, "invvectors"));
  const arma::cx_vec lambda = quorel::as_cx_vec(element(eigen, "values"));
  const arma::mat q = quorel::as_mat(element(eigen, "rate"));
  const bool replicate = quorel::as_bool(element(eigen, "replicate"));
  if (replicate) return uniformize(t, q);

  const arma::uword l = lambda.n_elem;
  if (u.n_cols != l) quorel::fail_size("matrix multiplication", u.n_rows, u.n_cols, l, l);
  if (v.n_rows != l) quorel::fail_size("matrix multiplication", u.n_rows, l, v.n_rows, v.n_cols);
  arma::cx_mat scaled = u;
  const std::complex<double> tc(t, 0.0);
  for (arma::uword x = 0; x < l; ++x) scaled.col(x) *= std::exp(lambda[x] * tc);
  return arma::real(scaled * v);
}

}  // namespace

arma::mat uniformization_prob2(double t, arma::mat rate) { return uniformized_transition_matrix(t, rate); }
arma::mat uniformization_prob(double t, arma::mat rate) { return uniformized_transition_matrix(t, rate); }

arma::mat mat_exp_eigen_cpp(Rcpp::List eigen, double t) {
  return transition_matrix(eigen, t, uniformization_prob2);
}
arma::mat mat_exp_eigen_cpp2(Rcpp::List eigen, double t) {
  return transition_matrix(eigen, t, uniformization_prob);
}

extern "C" SEXP mat_exp_eigen(SEXP record, SEXP t) {
  return quorel::entry([&] {
    Rcpp::List eigen = quorel::as_list(record);
    const double tt = quorel::as_double(t);
    return quorel::numeric_matrix_result(mat_exp_eigen_cpp(eigen, tt));
  });
}
