// quorel: expected counts of one kind of transition (from -> to, 1-based
// states): the per-interval joint moments of a subject, the exact-entry
// form of the interval that ends in an exactly timed entry, and the
// posterior expected counts of every subject.
#include "common/frame.h"
#include "path_statistics/all_states_moments.h"
#include "path_statistics/exact_entry.h"
#include "path_statistics/path_statistics.h"
#include "path_statistics/subject_inputs.h"
#include "rate_kernels/rate_kernels.h"

#include <vector>

namespace {

using quorel::at;
using quorel::fail_matrix;

// Case exact_state == to: the jump into the exact state at the end of the
// interval is itself the counted jump, so the form is column `from` of
// P(t) scaled by q(from, to), placed in column `to`. Otherwise
// `interval()` gives the interval matrix M, and the form is M times the
// exact-entry rates (column a of Q, diagonal entry included).
template <class Interval>
arma::mat exact_trans_form(Interval&& interval, Rcpp::List eigen, double t, int exact_state,
                           int from, int to) {
  const arma::mat q = quorel::as_mat(quorel::element(eigen, "rate"));
  const long long n = q.n_rows;
  arma::mat x = quorel::zero_mat(n, n);
  const long long f = static_cast<long long>(from) - 1;
  const long long g = static_cast<long long>(to) - 1;
  if (exact_state == to) {
    const arma::mat p = mat_exp_eigen_cpp(eigen, t);
    const double rate = at(q, f, g);
    quorel::check_col(f, p.n_cols);
    quorel::check_col(g, x.n_cols);
    if (p.n_rows != x.n_rows) quorel::fail_size("copy into submatrix", x.n_rows, 1, p.n_rows, 1);
    x.col(g) = p.col(f) * rate;
    return x;
  }
  const arma::mat w = quorel::exact_entry_rates(q, static_cast<long long>(exact_state) - 1);
  return quorel::mul(interval(), w);
}

// from and to must both lie in 1 .. n_states.
void check_pair(long long from, long long to, long long n_states) {
  if (!quorel::in_range(from - 1, n_states) || !quorel::in_range(to - 1, n_states))
    fail_matrix("Mat::operator(): out of bounds");
}

// Jump weights counting only from -> to jumps, for the record's kernel
// calls. The kernel refuses weights of another size than "rate" before it
// uses them, so that failure comes here, in the kernel's own terms, and the
// weights are never larger than "rate".
arma::mat pair_weights(const Rcpp::List& record, long long n_states, long long from, long long to) {
  const arma::cx_mat rate = quorel::as_cx_mat(quorel::element(record, "rate"));
  if (static_cast<long long>(rate.n_rows) != n_states || static_cast<long long>(rate.n_cols) != n_states)
    quorel::fail_size("element-wise multiplication", rate.n_rows, rate.n_cols, n_states, n_states);
  arma::mat b = quorel::zero_mat(n_states, n_states);
  b(from - 1, to - 1) = 1.0;
  return b;
}

// The exact index must name one of the m intervals (2 .. m + 1).
void check_exact_index(long long e, long long m) {
  if (e < 2 || e > m + 1) fail_matrix("Mat::operator(): out of bounds");
}

}  // namespace

arma::mat exact_trans2(arma::cube moments, Rcpp::List eigen, double t, int exact_state, int from,
                       int to, int index) {
  auto interval = [&]() -> arma::mat { return quorel::slice(moments, index); };
  return exact_trans_form(interval, eigen, t, exact_state, from, to);
}

arma::mat exact_trans(std::vector<arma::mat> moments, Rcpp::List eigen, double t,
                      int exact_state, int from, int to, int index) {
  auto interval = [&]() -> arma::mat { return quorel::interval_matrix(moments, index, "exact_trans"); };
  return exact_trans_form(interval, eigen, t, exact_state, from, to);
}

extern "C" SEXP trans_times(SEXP from_, SEXP to_, SEXP lengths_, SEXP records_, SEXP n_states_,
                            SEXP exact_index_, SEXP exact_state_) {
  return quorel::entry([&] {
    Rcpp::List lengths_list = quorel::as_list(lengths_);
    Rcpp::List records = quorel::as_list(records_);
    Rcpp::List exact_list = quorel::as_list(exact_index_);
    const int n_states = quorel::as_int(n_states_);
    quorel::check_count(n_states, "n_states");
    Rcpp::List record = quorel::as_list(quorel::element_at(records, 0, "argument 4"));
    quorel::as_mat(quorel::element(record, "rate"));
    const arma::vec lengths = quorel::as_vec(quorel::element_at(lengths_list, 0, "argument 3"));
    const long long m = lengths.n_elem;
    quorel::check_cube_size(n_states, n_states, m);
    const int from = quorel::as_int(from_);
    const int to = quorel::as_int(to_);
    quorel::check_mat_size(n_states, n_states);
    check_pair(from, to, n_states);
    // Weights and cube are allocated once the record and the first slice
    // have shown their sizes.
    arma::mat b;
    arma::cube out;
    quorel::interrupt_poll poll;
    for (long long k = 0; k < m; ++k) {
      if (k == 0) b = pair_weights(record, n_states, from, to);
      const arma::mat x = joint_mean_markov_jumps_cpp(record, b, lengths[k]);
      if (k == 0) {
        quorel::check_slice_fits(x, n_states, n_states, m, 0);
        out = quorel::zero_cube(n_states, n_states, m);
      }
      quorel::set_slice(out, k, x);
      poll.tick(static_cast<double>(x.n_elem) * x.n_rows);
    }

    SEXP exact = quorel::element_at(exact_list, 0, "argument 6");
    if (!quorel::is_null(exact)) {
      const long long e = quorel::as_int(exact);
      const int a = quorel::as_int(exact_state_);
      check_exact_index(e, m);
      const arma::mat x = exact_trans2(out, record, lengths[e - 2], a, from, to, e - 2);
      quorel::set_slice(out, e - 2, x);
    }
    return quorel::numeric_array_result(out);
  });
}

namespace {

// The plain algorithm, and the reference of the shared computation: every
// subject's pieces converted again and one kernel call per pair, subject
// and interval. The counts are kept as they come and the array is built at
// the end, so that a call bound to fail allocates nothing of its size.
arma::cube plain_counts(const arma::Mat<int>& pairs, const quorel::subject_lists& lists,
                        int n_states, SEXP exact_state_) {
  struct count {
    long long from, to, subject;
    double value;
  };
  const R_xlen_t n_subjects = lists.n_subjects();
  std::vector<count> counts;
  quorel::interrupt_poll poll;
  for (long long p = 0; p < static_cast<long long>(pairs.n_rows); ++p) {
    for (R_xlen_t k = 0; k < n_subjects; ++k) {
      const quorel::subject_inputs s = quorel::read_subject(lists, k, false);
      const long long m = s.lengths.n_elem;
      std::vector<arma::mat> moments(m);
      quorel::check_mat_size(n_states, n_states);
      const int from = at(pairs, p, 0);
      const int to = at(pairs, p, 1);
      check_pair(from, to, n_states);
      arma::mat b;
      for (long long l = 0; l < m; ++l) {
        if (l == 0) b = pair_weights(s.record, n_states, from, to);
        moments[l] = joint_mean_markov_jumps_cpp(s.record, b, s.lengths[l]);
        poll.tick(static_cast<double>(b.n_elem) * b.n_rows);
      }

      SEXP exact = lists.exact_index_of(k);
      if (!quorel::is_null(exact)) {
        const long long e = quorel::as_int(exact);
        const int a = quorel::as_int(exact_state_);
        check_exact_index(e, m);
        moments[e - 2] = exact_trans(moments, s.record, s.lengths[e - 2], a, from, to, e - 2);
      }
      counts.push_back({from - 1, to - 1, static_cast<long long>(k),
                        get_mean_cpp(moments, s.codes, s.logalpha, s.logbeta, s.LL, s.emission)});
      poll.tick(1.0 + s.codes.n_elem);
    }
  }
  arma::cube out = quorel::zero_cube(n_states, n_states, n_subjects);
  for (const count& c : counts) quorel::cube_at(out, c.from, c.to, c.subject) = c.value;
  return out;
}

}  // namespace

extern "C" SEXP trans_loop(SEXP forwardback_, SEXP lengths_, SEXP records_, SEXP codes_,
                           SEXP emissions_, SEXP exact_index_, SEXP n_states_, SEXP exact_state_,
                           SEXP transition_pairs_) {
  return quorel::entry([&] {
    const arma::Mat<int> pairs = quorel::as_int_mat(transition_pairs_);
    const quorel::subject_lists lists(forwardback_, lengths_, records_, codes_, emissions_,
                                      exact_index_);
    const int n_states = quorel::as_int(n_states_);
    quorel::check_count(n_states, "n_states");
    quorel::check_cube_size(n_states, n_states, lists.n_subjects());
    if (pairs.n_rows > 0 && quorel::pairs_checked(pairs, n_states)) {
      quorel::loop_cohort cohort;
      arma::cube fast;
      if (quorel::loop_inputs_checked(lists, n_states, false, exact_state_, cohort) &&
          quorel::all_pairs_counts(cohort, pairs, fast))
        return quorel::numeric_array_result(fast);
    }
    return quorel::numeric_array_result(plain_counts(pairs, lists, n_states, exact_state_));
  });
}
