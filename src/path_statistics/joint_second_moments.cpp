// quorel: joint second moments of two path statistics over one interval.
//
// Each entry adds the double integral of the two events in both orders
// (the integral is not symmetric in them), scaled by the rates of the
// counted jumps; counting the same jump twice also adds its first moment,
// since N^2 = N(N - 1) + N.
#include "path_statistics/second_moments.h"

#include "common/frame.h"
#include "rate_kernels/rate_kernels.h"

using quorel::at;

namespace {

// Element 0 of the double-integral kernel.
double integral(const Rcpp::List& eigen, double t, int x, int a, int b, int c, int d, int y) {
  const arma::vec v = hobolth_fun(eigen, t, x, a, b, c, d, y);
  return at(v, 0);
}

long long n_values(const Rcpp::List& eigen) {
  return quorel::as_cx_vec(quorel::element(eigen, "values")).n_elem;
}

}  // namespace

arma::mat joint_transition_2moment(int k1, int l1, int k2, int l2, Rcpp::List eigen, double t) {
  const long long n = n_values(eigen);
  const arma::mat q = quorel::as_mat(quorel::element(eigen, "rate"));

  arma::mat first;
  if (k1 == k2 && l1 == l2) {
    arma::mat weights = quorel::zero_mat(n, n);
    at(weights, k1, l1) = 1.0;
    first = joint_mean_markov_jumps_cpp(eigen, weights, t);
  } else {
    first = quorel::zero_mat(n, n);
  }

  arma::mat out = quorel::zero_mat(n, n);
  for (long long i = 0; i < n; ++i) {
    for (long long j = 0; j < n; ++j) {
      const double f = at(first, i, j);
      const double q1 = at(q, k1, l1);
      const double q2 = at(q, k2, l2);
      const double i1 = integral(eigen, t, i, k1, l1, k2, l2, j);
      const double i2 = integral(eigen, t, i, k2, l2, k1, l1, j);
      out.at(i, j) = (q1 * q2) * (i1 + i2) + f;
    }
  }
  return out;
}

arma::mat joint_dur_trans_2moment(int s, int k, int l, Rcpp::List eigen, double t) {
  const long long n = n_values(eigen);
  const arma::mat q = quorel::as_mat(quorel::element(eigen, "rate"));

  arma::mat out = quorel::zero_mat(n, n);
  for (long long i = 0; i < n; ++i) {
    for (long long j = 0; j < n; ++j) {
      const double rate = at(q, k, l);
      const double i1 = integral(eigen, t, i, k, l, s, s, j);
      const double i2 = integral(eigen, t, i, s, s, k, l, j);
      out.at(i, j) = (i1 + i2) * rate;
    }
  }
  return out;
}

arma::mat joint_duration_2moment(int s1, int s2, Rcpp::List eigen, double t) {
  const long long n = n_values(eigen);

  arma::mat out = quorel::zero_mat(n, n);
  for (long long i = 0; i < n; ++i) {
    for (long long j = 0; j < n; ++j) {
      const double i1 = integral(eigen, t, i, s1, s1, s2, s2, j);
      const double i2 = integral(eigen, t, i, s2, s2, s1, s1, j);
      out.at(i, j) = i1 + i2;
    }
  }
  return out;
}
