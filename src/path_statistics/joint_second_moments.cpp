// quorel: joint second moments of two path statistics over one interval.
//
// Each entry adds the double integral of the two events in both orders
// (the integral is not symmetric in them), scaled by the rates of the
// counted jumps; counting the same jump twice also adds its first moment,
// since N^2 = N(N - 1) + N.
//
// Each member contracts the whole matrix from the record's spectral pieces
// when the record, the states, t and the cube are sound (nothing can fail,
// warn, be coerced or overflow), and otherwise evaluates the kernel entry
// by entry, which keeps the order in which a malformed call meets its
// failures. Both give the same values to rounding. The time in two states
// reads no "rate", but its exact-entry form multiplies by the rates, so a
// sound "rate" is asked of every member.
#include "path_statistics/second_moments.h"

#include "common/frame.h"
#include "rate_kernels/rate_kernels.h"

#include <cmath>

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

// Work of one entry-wise entry: two kernels of n^3 terms each.
double entry_work(long long n) { return 20.0 * n * n * n; }

arma::mat first_moment_of_jump(const Rcpp::List& eigen, long long n, int k, int l, double t) {
  arma::mat weights = quorel::zero_mat(n, n);
  at(weights, k, l) = 1.0;
  return joint_mean_markov_jumps_cpp(eigen, weights, t);
}

arma::mat entrywise_transition_2moment(int k1, int l1, int k2, int l2, const Rcpp::List& eigen, double t) {
  const long long n = n_values(eigen);
  const arma::mat q = quorel::as_mat(quorel::element(eigen, "rate"));

  const arma::mat first =
      (k1 == k2 && l1 == l2) ? first_moment_of_jump(eigen, n, k1, l1, t) : quorel::zero_mat(n, n);

  quorel::interrupt_poll poll;
  arma::mat out = quorel::zero_mat(n, n);
  for (long long i = 0; i < n; ++i) {
    for (long long j = 0; j < n; ++j) {
      const double f = at(first, i, j);
      const double q1 = at(q, k1, l1);
      const double q2 = at(q, k2, l2);
      const double i1 = integral(eigen, t, i, k1, l1, k2, l2, j);
      const double i2 = integral(eigen, t, i, k2, l2, k1, l1, j);
      out.at(i, j) = (q1 * q2) * (i1 + i2) + f;
      poll.tick(entry_work(n));
    }
  }
  return out;
}

arma::mat entrywise_dur_trans_2moment(int s, int k, int l, const Rcpp::List& eigen, double t) {
  const long long n = n_values(eigen);
  const arma::mat q = quorel::as_mat(quorel::element(eigen, "rate"));

  quorel::interrupt_poll poll;
  arma::mat out = quorel::zero_mat(n, n);
  for (long long i = 0; i < n; ++i) {
    for (long long j = 0; j < n; ++j) {
      const double rate = at(q, k, l);
      const double i1 = integral(eigen, t, i, k, l, s, s, j);
      const double i2 = integral(eigen, t, i, s, s, k, l, j);
      out.at(i, j) = (i1 + i2) * rate;
      poll.tick(entry_work(n));
    }
  }
  return out;
}

arma::mat entrywise_duration_2moment(int s1, int s2, const Rcpp::List& eigen, double t) {
  const long long n = n_values(eigen);

  quorel::interrupt_poll poll;
  arma::mat out = quorel::zero_mat(n, n);
  for (long long i = 0; i < n; ++i) {
    for (long long j = 0; j < n; ++j) {
      const double i1 = integral(eigen, t, i, s1, s1, s2, s2, j);
      const double i2 = integral(eigen, t, i, s2, s2, s1, s1, j);
      out.at(i, j) = i1 + i2;
      poll.tick(entry_work(n));
    }
  }
  return out;
}

}  // namespace

namespace quorel {

arma::mat transition_2moment(const spectral_pieces& pieces, int k1, int l1, int k2, int l2,
                             const Rcpp::List& eigen, double t) {
  const long long n = pieces.n;
  const double_integrals integrals(pieces, t);
  if (!integrals.bounded()) return entrywise_transition_2moment(k1, l1, k2, l2, eigen, t);
  const arma::mat first =
      (k1 == k2 && l1 == l2) ? first_moment_of_jump(eigen, n, k1, l1, t) : zero_mat(n, n);
  const double rates = pieces.q.at(k1, l1) * pieces.q.at(k2, l2);
  arma::mat out = integrals.both_orders(k1, l1, k2, l2);
  for (long long j = 0; j < n; ++j)
    for (long long i = 0; i < n; ++i) out.at(i, j) = rates * out.at(i, j) + at(first, i, j);
  return out;
}

arma::mat dur_trans_2moment(const spectral_pieces& pieces, int s, int k, int l, const Rcpp::List& eigen,
                            double t) {
  const double_integrals integrals(pieces, t);
  if (!integrals.bounded()) return entrywise_dur_trans_2moment(s, k, l, eigen, t);
  arma::mat out = integrals.both_orders(k, l, s, s);
  out *= pieces.q.at(k, l);
  return out;
}

arma::mat duration_2moment(const spectral_pieces& pieces, int s1, int s2, const Rcpp::List& eigen, double t) {
  const double_integrals integrals(pieces, t);
  if (!integrals.bounded()) return entrywise_duration_2moment(s1, s2, eigen, t);
  return integrals.both_orders(s1, s1, s2, s2);
}

}  // namespace quorel

arma::mat joint_transition_2moment(int k1, int l1, int k2, int l2, Rcpp::List eigen, double t) {
  quorel::spectral_pieces pieces;
  if (std::isfinite(t) && quorel::read_spectral_pieces(eigen, pieces) &&
      quorel::states_below({k1, l1, k2, l2}, pieces.n))
    return quorel::transition_2moment(pieces, k1, l1, k2, l2, eigen, t);
  return entrywise_transition_2moment(k1, l1, k2, l2, eigen, t);
}

arma::mat joint_dur_trans_2moment(int s, int k, int l, Rcpp::List eigen, double t) {
  quorel::spectral_pieces pieces;
  if (std::isfinite(t) && quorel::read_spectral_pieces(eigen, pieces) && quorel::states_below({s, k, l}, pieces.n))
    return quorel::dur_trans_2moment(pieces, s, k, l, eigen, t);
  return entrywise_dur_trans_2moment(s, k, l, eigen, t);
}

arma::mat joint_duration_2moment(int s1, int s2, Rcpp::List eigen, double t) {
  quorel::spectral_pieces pieces;
  if (std::isfinite(t) && quorel::read_spectral_pieces(eigen, pieces) && quorel::states_below({s1, s2}, pieces.n))
    return quorel::duration_2moment(pieces, s1, s2, eigen, t);
  return entrywise_duration_2moment(s1, s2, eigen, t);
}
