// quorel: endpoint-conditioned first moments of additive path statistics,
// jointly with the end state: I_X(t) = integral over (0, t) of
// exp(Qs) X exp(Q(t - s)) ds, with X = Q % jump_weights for weighted jump
// counts and X = diag(e_s) for the time spent in state s. Spectrally,
// I_X(t) = U (J % (V X U)) V with J from auxmat_cpp.
#include "common/frame.h"
#include "rate_kernels/divided_differences.h"
#include "rate_kernels/rate_kernels.h"

#include <cmath>
#include <complex>
#include <vector>

namespace {

using quorel::element;
typedef std::complex<double> cx;

// real(U (J % ((V X) U)) V), every size checked in the order of evaluation.
template <class X>
arma::mat spectral_moment(const arma::cx_mat& u, const arma::cx_mat& v, const arma::cx_mat& j,
                          const X& x, const char* vx_operation) {
  const arma::cx_mat vx = quorel::mul(v, x, vx_operation);
  const arma::cx_mat w = quorel::mul(vx, u);
  quorel::check_same_size(j, w, "element-wise multiplication");
  const arma::cx_mat uj = quorel::mul(u, arma::cx_mat(j % w));
  return arma::real(quorel::mul(uj, v));
}

void check_values_finite(const arma::cx_vec& lambda) {
  quorel::check_finite_for_sort(arma::real(lambda));
}

}  // namespace

arma::cx_mat auxmat_cpp(arma::cx_vec values, double t) {
  const arma::uword n = values.n_elem;
  arma::cx_mat j(n, n, arma::fill::zeros);
  std::vector<cx> x(n), ex(n);
  for (arma::uword i = 0; i < n; ++i) {
    x[i] = values[i] * t;
    ex[i] = std::exp(x[i]);
  }
  for (arma::uword k = 0; k < n; ++k) {
    for (arma::uword i = 0; i < n; ++i) {
      if (values[i] == values[k]) {
        j(i, k) = t * ex[k];
      } else {
        // Eigenvalues a rounding error apart (repeated ones, as LAPACK
        // returns them) would make the quotient of differences pure noise.
        j(i, k) = t * quorel::exp_divided_difference(x[i], x[k], ex[i], ex[k]);
      }
    }
  }
  return j;
}

arma::mat joint_mean_markov_jumps_cpp(Rcpp::List eigen, arma::mat jump_weights, double t) {
  const arma::cx_mat qc = quorel::as_cx_mat(element(eigen, "rate"));
  quorel::check_same_size(qc, jump_weights, "element-wise multiplication");
  arma::cx_mat xc(qc.n_rows, qc.n_cols);
  for (arma::uword i = 0; i < xc.n_elem; ++i) xc[i] = qc[i] * jump_weights[i];
  const arma::cx_mat u = quorel::as_cx_mat(element(eigen, "vectors"));
  const arma::cx_mat v = quorel::as_cx_mat(element(eigen, "invvectors"));
  const arma::cx_vec lambda = quorel::as_cx_vec(element(eigen, "values"));
  const arma::mat q = quorel::as_mat(element(eigen, "rate"));
  check_values_finite(lambda);
  const bool replicate = quorel::as_bool(element(eigen, "replicate"));
  if (replicate) return uniformization_mean(t, arma::real(xc), q);
  const arma::cx_mat j = auxmat_cpp(lambda, t);
  return spectral_moment(u, v, j, xc, "matrix multiplication");
}

arma::mat joint_mean_markov_rewards_cpp(int reward_state, double t, Rcpp::List eigen) {
  const arma::cx_vec lambda = quorel::as_cx_vec(element(eigen, "values"));
  const arma::cx_mat u = quorel::as_cx_mat(element(eigen, "vectors"));
  const arma::cx_mat v = quorel::as_cx_mat(element(eigen, "invvectors"));
  const arma::cx_mat j = auxmat_cpp(lambda, t);
  const arma::uword n = lambda.n_elem;
  arma::vec es(n, arma::fill::zeros);
  if (!quorel::in_range(reward_state, n)) quorel::fail_matrix("Mat::operator(): out of bounds");
  es[reward_state] = 1.0;
  const arma::mat d = arma::diagmat(es);
  const arma::mat q = quorel::as_mat(element(eigen, "rate"));
  check_values_finite(lambda);
  const bool replicate = quorel::as_bool(element(eigen, "replicate"));
  if (replicate) return uniformization_mean(t, d, q);
  return spectral_moment(u, v, j, d, "multiplication");
}

extern "C" SEXP joint_mean_markov_jumps(SEXP record, SEXP jump_weights, SEXP t) {
  return quorel::entry([&] {
    const double tt = quorel::as_double(t);
    const arma::mat w = quorel::as_mat(jump_weights);
    Rcpp::List eigen = quorel::as_list(record);
    return quorel::numeric_matrix_result(joint_mean_markov_jumps_cpp(eigen, w, tt));
  });
}

extern "C" SEXP joint_mean_markov_rewards(SEXP reward_state, SEXP t, SEXP record) {
  return quorel::entry([&] {
    const double tt = quorel::as_double(t);
    const int s = quorel::as_int(reward_state);
    Rcpp::List eigen = quorel::as_list(record);
    return quorel::numeric_matrix_result(joint_mean_markov_rewards_cpp(quorel::zero_based(s), tt, eigen));
  });
}

extern "C" SEXP test_joint_means(SEXP record) {
  return quorel::entry([&] {
    Rcpp::List eigen = quorel::as_list(record);
    return quorel::numeric_matrix_result(joint_mean_markov_rewards_cpp(1, 0.5, eigen));
  });
}
