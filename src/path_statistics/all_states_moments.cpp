// quorel: expected durations and transition counts of a whole loop call,
// every state and pair from one weighted integral per interval.
//
// The posterior weight of interval k is rank one: sum over i, j of
// M(i, j) E(j, c) exp(logalpha(k, i) + logbeta(k + 1, j) - LL) = a' M b with
// a(i) = exp(logalpha(k, i) - s) and b(j) = E(j, c) exp(logbeta(k + 1, j) -
// LL + s), s = max_i logalpha(k, i), so that neither factor overflows. For
// M = integral of P(u) X P(t - u) du this is sum over f, g of X(f, g) C(f, g)
// with C(f, g) = integral of (a' P(u))_f (P(t - u) b)_g du, the same C for
// every state (X = e_s e_s') and every pair (X = q_fg e_f e_g'):
// - spectrally, with alpha = U' a, beta = V b and J(t) of the eigenvalues,
//   C = real(V' G U') where G sums (alpha beta') % J over the intervals;
// - by uniformization, C is the integral of exp(Q' u) a b' exp(Q'(t - u)),
//   one series per interval whose truncation does not depend on a and b.
// The interval ending in an exact entry into state x has M times the rates
// into x, that is a' M b~ with b~ = Q(:, x) b(x): it is summed on its own.
#include "path_statistics/all_states_moments.h"

#include "common/frame.h"
#include "rate_kernels/rate_kernels.h"

#include <cmath>
#include <complex>

namespace quorel {

namespace {

typedef std::complex<double> cx;

// One subject's weighted integrals over its intervals 0 .. T-2.
struct subject_integrals {
  arma::mat c;         // every summed interval but the exact one
  arma::mat c_exact;   // the exact interval, end weights times the entry rates
  bool exact = false;  // the exact interval is among the summed ones
  arma::vec a_exact, b_exact;
  double t_exact = 0;
};

// The start and end weights of interval k.
void interval_weights(const loop_subject& s, long long n, long long k, arma::vec& a,
                      arma::vec& b) {
  const double* la = s.logalpha + k;
  const double* lb = s.logbeta + k + 1;
  double shift = -arma::datum::inf;
  for (long long i = 0; i < n; ++i) shift = std::max(shift, la[i * s.logalpha_rows]);
  if (!std::isfinite(shift)) shift = 0;
  const double* e = s.emission + static_cast<long long>(s.codes[k + 1] - 1) * n;
  for (long long i = 0; i < n; ++i) {
    a[i] = std::exp(la[i * s.logalpha_rows] - shift);
    b[i] = e[i] * std::exp(lb[i * s.logbeta_rows] - s.LL + shift);
  }
}

// x = m y for a complex matrix and a real vector, column by column.
void times_real(const arma::cx_mat& m, const arma::vec& y, arma::cx_vec& x) {
  const long long n = m.n_rows;
  x.zeros();
  for (long long j = 0; j < static_cast<long long>(m.n_cols); ++j) {
    const cx* col = m.colptr(j);
    const double w = y[j];
    for (long long i = 0; i < n; ++i) x[i] += col[i] * w;
  }
}

subject_integrals integrate_subject(const loop_record& r, const loop_subject& s, long long n,
                                    long long exact_state, interrupt_poll& poll) {
  subject_integrals out;
  arma::vec a(n), b(n), entry(n);
  arma::cx_vec alpha(n), beta(n);
  arma::cx_mat g, g_exact;
  if (r.replicate) {
    out.c.zeros(n, n);
    out.c_exact.zeros(n, n);
  } else {
    g.zeros(n, n);
    g_exact.zeros(n, n);
  }
  for (long long k = 0; k + 1 < s.n_obs; ++k) {
    interval_weights(s, n, k, a, b);
    const double t = s.lengths[k];
    const bool is_exact = k == s.exact_interval;
    const arma::vec* end = &b;
    if (is_exact) {
      out.exact = true;
      out.a_exact = a;
      out.b_exact = b;
      out.t_exact = t;
      entry = r.rate.col(exact_state) * b[exact_state];
      end = &entry;
    }
    if (r.replicate) {
      const arma::mat ab = a * end->t();
      (is_exact ? out.c_exact : out.c) += uniformization_mean(t, ab, r.rate_t);
      poll.tick(30.0 * n * n * n);
      continue;
    }
    const arma::cx_mat j = auxmat_cpp(r.values, t);
    times_real(r.ut, a, alpha);
    times_real(r.v, *end, beta);
    arma::cx_mat& target = is_exact ? g_exact : g;
    for (long long y = 0; y < n; ++y) {
      cx* gcol = target.colptr(y);
      const cx* jcol = j.colptr(y);
      const cx by = beta[y];
      for (long long x = 0; x < n; ++x) gcol[x] += alpha[x] * by * jcol[x];
    }
    poll.tick(10.0 * n * n);
  }
  if (!r.replicate) {
    out.c = arma::real(r.vt * g * r.ut);
    if (out.exact) out.c_exact = arma::real(r.vt * g_exact * r.ut);
    poll.tick(16.0 * n * n * n);
  }
  return out;
}

bool all_finite(const double* x, arma::uword n) {
  for (arma::uword k = 0; k < n; ++k)
    if (!std::isfinite(x[k])) return false;
  return true;
}

}  // namespace

bool all_states_durations(const loop_cohort& cohort, arma::mat& out) {
  const long long n = cohort.n, x = cohort.exact_state;
  const long long N = cohort.subjects.size();
  out.zeros(cohort.n_states, N);
  interrupt_poll poll;
  for (long long k = 0; k < N; ++k) {
    const loop_subject& s = cohort.subjects[k];
    const subject_integrals w = integrate_subject(cohort.records[s.record], s, n, x, poll);
    for (long long i = 0; i < cohort.n_states; ++i)
      out(i, k) = w.c(i, i) + ((w.exact && i != x) ? w.c_exact(i, i) : 0.0);
  }
  return all_finite(out.memptr(), out.n_elem);
}

bool all_pairs_counts(const loop_cohort& cohort, const arma::Mat<int>& pairs, arma::cube& out) {
  const long long n = cohort.n, x = cohort.exact_state;
  const long long N = cohort.subjects.size();
  const long long n_pairs = pairs.n_rows;
  bool into_exact = false;  // some pair counts the jump into the exact state
  for (long long p = 0; p < n_pairs; ++p) into_exact = into_exact || pairs(p, 1) - 1 == x;
  out.zeros(n, n, N);
  interrupt_poll poll;
  for (long long k = 0; k < N; ++k) {
    const loop_subject& s = cohort.subjects[k];
    const loop_record& r = cohort.records[s.record];
    const subject_integrals w = integrate_subject(r, s, n, x, poll);
    // The counted jump is the exact entry itself: column `from` of P(t)
    // weighted by the start weights.
    arma::vec entering;
    if (w.exact && into_exact) entering = mat_exp_eigen_cpp(r.list, w.t_exact).t() * w.a_exact;
    for (long long p = 0; p < n_pairs; ++p) {
      const long long f = pairs(p, 0) - 1, g = pairs(p, 1) - 1;
      const double q = r.rate(f, g);
      double value = w.c(f, g);
      if (w.exact) value += (g == x) ? w.b_exact[g] * entering[f] : w.c_exact(f, g);
      out(f, g, k) = q * value;
    }
    poll.tick(static_cast<double>(n_pairs));
  }
  return all_finite(out.memptr(), out.n_elem);
}

}  // namespace quorel
