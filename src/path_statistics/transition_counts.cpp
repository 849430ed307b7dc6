// quorel: expected counts of one kind of transition (from -> to, 1-based
// states): the per-interval joint moments of a subject, the exact-entry
// form of the interval that ends in an exactly timed entry, and the
// posterior expected counts of every subject.
#include "common/frame.h"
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

// Jump weights counting only from -> to jumps: both states must lie in
// 1 .. n_states.
void mark_pair(arma::mat& b, long long from, long long to) { at(b, from - 1, to - 1) = 1.0; }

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
    Rcpp::List record = quorel::as_list(quorel::element_at(records, 0, "argument 4"));
    quorel::as_mat(quorel::element(record, "rate"));
    const arma::vec lengths = quorel::as_vec(quorel::element_at(lengths_list, 0, "argument 3"));
    const long long m = lengths.n_elem;
    arma::cube out = quorel::zero_cube(n_states, n_states, m);
    const int from = quorel::as_int(from_);
    const int to = quorel::as_int(to_);
    arma::mat b = quorel::zero_mat(n_states, n_states);
    mark_pair(b, from, to);
    for (long long k = 0; k < m; ++k)
      quorel::set_slice(out, k, joint_mean_markov_jumps_cpp(record, b, lengths[k]));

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

extern "C" SEXP trans_loop(SEXP forwardback_, SEXP lengths_, SEXP records_, SEXP codes_,
                           SEXP emissions_, SEXP exact_index_, SEXP n_states_, SEXP exact_state_,
                           SEXP transition_pairs_) {
  return quorel::entry([&] {
    const arma::Mat<int> pairs = quorel::as_int_mat(transition_pairs_);
    const quorel::subject_lists lists(forwardback_, lengths_, records_, codes_, emissions_,
                                      exact_index_);
    const int n_states = quorel::as_int(n_states_);
    const R_xlen_t n_subjects = lists.n_subjects();
    arma::cube out = quorel::zero_cube(n_states, n_states, n_subjects);

    for (long long p = 0; p < static_cast<long long>(pairs.n_rows); ++p) {
      for (R_xlen_t k = 0; k < n_subjects; ++k) {
        const quorel::subject_inputs s = quorel::read_subject(lists, k, false);
        const long long m = s.lengths.n_elem;
        std::vector<arma::mat> moments(m);
        arma::mat b = quorel::zero_mat(n_states, n_states);
        const int from = at(pairs, p, 0);
        const int to = at(pairs, p, 1);
        mark_pair(b, from, to);
        for (long long l = 0; l < m; ++l) moments[l] = joint_mean_markov_jumps_cpp(s.record, b, s.lengths[l]);

        SEXP exact = lists.exact_index_of(k);
        if (!quorel::is_null(exact)) {
          const long long e = quorel::as_int(exact);
          const int a = quorel::as_int(exact_state_);
          check_exact_index(e, m);
          moments[e - 2] = exact_trans(moments, s.record, s.lengths[e - 2], a, from, to, e - 2);
        }
        quorel::cube_at(out, from - 1, to - 1, k) =
            get_mean_cpp(moments, s.codes, s.logalpha, s.logbeta, s.LL, s.emission);
      }
    }
    return quorel::numeric_array_result(out);
  });
}
