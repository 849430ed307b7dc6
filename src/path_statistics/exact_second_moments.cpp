// quorel: joint second moments for an interval that ends with an entry into
// a known state c at exactly the observation time, and the drivers that
// build one subject's second-moment array over all its intervals.
//
// The exact-entry form multiplies a moment matrix on the right by the rates
// into c (column c of Q, zero elsewhere). Where the final jump into c is
// itself one of the counted jumps, the matrix multiplied is the first
// moment of the other statistic (or P(t) when both counted jumps are that
// final jump), taken in the column of the jump's source.
#include "path_statistics/second_moments.h"

#include "common/frame.h"
#include "path_statistics/exact_entry.h"
#include "rate_kernels/rate_kernels.h"

using quorel::at;

namespace {

// n x n, zero except column p, which is column p of k.
arma::mat column_only(const arma::mat& k, long long p, long long n) {
  if (!quorel::in_range(p, k.n_cols) || !quorel::in_range(p, n)) quorel::fail_matrix("Mat::col(): out of bounds");
  arma::mat out = quorel::zero_mat(n, n);
  if (k.n_rows != out.n_rows) quorel::fail_size("copy into submatrix", n, 1, k.n_rows, 1);
  out.col(p) = k.col(p);
  return out;
}

// Weights counting only jumps from k to l.
arma::mat one_jump(long long n, int k, int l) {
  arma::mat b = quorel::zero_mat(n, n);
  at(b, k, l) = 1.0;
  return b;
}

arma::mat real_part(const arma::cx_mat& m) { return arma::real(m); }

// The exact-entry forms, with the moment M of the same statistics given as
// a callable: the members of the plain forms, or their contraction from
// pieces read once by a driver.
template <class Moment>
arma::mat dur_dur_exact(int s1, int s2, int c, const Rcpp::List& eigen, Moment moment) {
  const arma::cx_mat q = quorel::as_cx_mat(quorel::element(eigen, "rate"));
  const long long n = q.n_rows;
  const arma::mat m = moment();
  // Time in c ends with the entry into c: nothing accrues.
  if (c == s1 || c == s2) return quorel::zero_mat(n, n);
  const arma::cx_mat z = quorel::exact_entry_rates(q, c);
  return real_part(quorel::mul(m, z, "multiplication"));
}

template <class Moment>
arma::mat dur_trans_exact(int s, int k, int l, int c, const Rcpp::List& eigen, double t, Moment moment) {
  const arma::cx_mat q = quorel::as_cx_mat(quorel::element(eigen, "rate"));
  const long long n = q.n_rows;
  const arma::mat m = moment();
  const arma::cx_mat z = quorel::exact_entry_rates(q, c);

  if (c == k || c == s) return quorel::zero_mat(n, n);
  if (c == l) {
    // The final jump is the counted k to l jump.
    const arma::mat first = joint_mean_markov_rewards_cpp(s, t, eigen);
    return real_part(quorel::mul(column_only(first, k, n), z, "multiplication"));
  }
  return real_part(quorel::mul(m, z, "multiplication"));
}

template <class Moment>
arma::mat trans_trans_exact(int k1, int l1, int k2, int l2, int c, const Rcpp::List& eigen, double t,
                            Moment moment) {
  const arma::mat q = quorel::as_mat(quorel::element(eigen, "rate"));
  const long long n = q.n_rows;
  const arma::mat z = quorel::exact_entry_rates(q, c);
  const arma::mat m = moment();

  if (c == k1 || c == k2) return quorel::zero_mat(n, n);
  if (c != l1 && c != l2) return quorel::mul(m, z);
  if (c == l1 && c != l2) {
    const arma::mat first = joint_mean_markov_jumps_cpp(eigen, one_jump(n, k2, l2), t);
    return quorel::mul(column_only(first, k1, n), z);
  }
  if (c == l2 && c != l1) {
    const arma::mat first = joint_mean_markov_jumps_cpp(eigen, one_jump(n, k1, l1), t);
    return quorel::mul(column_only(first, k2, n), z);
  }
  if (k1 == k2) {
    // The same jump counted twice, and it is the final one.
    const arma::mat p = mat_exp_eigen_cpp(eigen, t);
    return quorel::mul(column_only(p, k1, n), z);
  }
  // Two different jumps cannot both be the final jump.
  return quorel::zero_mat(n, n);
}

}  // namespace

arma::mat joint_dur_dur_exact_time(int s1, int s2, double t, int c, Rcpp::List eigen) {
  return dur_dur_exact(s1, s2, c, eigen, [&] { return joint_duration_2moment(s1, s2, eigen, t); });
}

arma::mat joint_dur_trans_exact_time(int s, int k, int l, int c, Rcpp::List eigen, double t) {
  return dur_trans_exact(s, k, l, c, eigen, t, [&] { return joint_dur_trans_2moment(s, k, l, eigen, t); });
}

arma::mat joint_trans_trans_exact_time(int k1, int l1, int k2, int l2, int c, Rcpp::List eigen,
                                       double t) {
  return trans_trans_exact(k1, l1, k2, l2, c, eigen, t,
                           [&] { return joint_transition_2moment(k1, l1, k2, l2, eigen, t); });
}

// ---- interval drivers ------------------------------------------------------

namespace {

bool integer_scalar(SEXP x) { return TYPEOF(x) == INTSXP && Rf_xlength(x) == 1; }

// The whole call is sound for the contraction from pieces read once: the
// record is a list (so turning it into one per slice runs no R code), the
// exact-entry arguments need no coercion (so reading them once instead of
// per slice shows no difference), every length is finite, and the record
// and states pass the members' own test.
bool sound_call(const arma::vec& lengths, SEXP record_arg, SEXP exact_state, SEXP exact_index,
                std::initializer_list<int> states, quorel::spectral_pieces& pieces) {
  if (!lengths.is_finite()) return false;
  if (!quorel::is_null(exact_index) && !(integer_scalar(exact_index) && integer_scalar(exact_state)))
    return false;
  return quorel::read_spectral_pieces(record_arg, pieces) && quorel::states_below(states, pieces.n);
}

// Runs one subject's intervals: slice i is plain(t_i, record), except the
// slice of the interval that ends at exact_index, which is exact(c, t_i,
// record). Entry by entry, exact_state and exact_index are read on every
// slice and the record is turned into a list anew; for a sound call the
// slices come from pieces read once (fast and fast_exact).
template <class Plain, class Exact, class Fast, class FastExact>
SEXP interval_cube(const arma::vec& lengths, SEXP record_arg, const Rcpp::List& record,
                   SEXP exact_state, SEXP exact_index, std::initializer_list<int> states, Plain plain,
                   Exact exact, Fast fast, FastExact fast_exact) {
  const long long m = lengths.n_elem;
  const arma::mat q = quorel::as_mat(quorel::element(record, "rate"));
  const long long n = q.n_rows;
  arma::cube out = quorel::zero_cube(n, n, m);
  quorel::interrupt_poll poll;

  quorel::spectral_pieces pieces;
  if (sound_call(lengths, record_arg, exact_state, exact_index, states, pieces)) {
    long long exact_slice = -1;
    int c = 0;
    if (!quorel::is_null(exact_index) && m > 0) {
      c = quorel::as_int(exact_state);
      exact_slice = static_cast<long long>(quorel::as_int(exact_index)) - 2;
    }
    for (long long i = 0; i < m; ++i) {
      const double t = lengths[i];
      const arma::mat slice = i == exact_slice ? fast_exact(pieces, c, t, record) : fast(pieces, t, record);
      quorel::set_slice(out, i, slice);
      poll.tick(40.0 * n * n * n);
    }
    return quorel::numeric_array_result(out);
  }

  for (long long i = 0; i < m; ++i) {
    bool is_exact = false;
    int c = 0;
    if (!quorel::is_null(exact_index)) {
      c = quorel::as_int(exact_state);
      const int index = quorel::as_int(exact_index);
      is_exact = static_cast<long long>(index) - 2 == i;
    }
    const double t = lengths[i];
    const Rcpp::List rec = quorel::as_list(record_arg);
    const arma::mat slice = is_exact ? exact(c, t, rec) : plain(t, rec);
    quorel::set_slice(out, i, slice);
    poll.tick(40.0 * n * n * n);
  }
  return quorel::numeric_array_result(out);
}

typedef quorel::spectral_pieces pieces_t;

}  // namespace

extern "C" SEXP joint_trans_dur_times(SEXP interval_lengths, SEXP s_arg, SEXP k_arg, SEXP l_arg,
                                      SEXP exact_state, SEXP record_arg, SEXP exact_index) {
  return quorel::entry([&] {
    const int s = quorel::as_int(s_arg);
    const int k = quorel::as_int(k_arg);
    const int l = quorel::as_int(l_arg);
    const Rcpp::List record = quorel::as_list(record_arg);
    const arma::vec lengths = quorel::as_vec(interval_lengths);
    return interval_cube(
        lengths, record_arg, record, exact_state, exact_index, {s, k, l},
        [&](double t, Rcpp::List rec) { return joint_dur_trans_2moment(s, k, l, rec, t); },
        [&](int c, double t, Rcpp::List rec) { return joint_dur_trans_exact_time(s, k, l, c, rec, t); },
        [&](const pieces_t& p, double t, const Rcpp::List& rec) { return quorel::dur_trans_2moment(p, s, k, l, rec, t); },
        [&](const pieces_t& p, int c, double t, const Rcpp::List& rec) {
          return dur_trans_exact(s, k, l, c, rec, t, [&] { return quorel::dur_trans_2moment(p, s, k, l, rec, t); });
        });
  });
}

extern "C" SEXP joint_dur_dur_times(SEXP interval_lengths, SEXP s2_arg, SEXP s1_arg, SEXP exact_state,
                                    SEXP record_arg, SEXP exact_index) {
  return quorel::entry([&] {
    const int s1 = quorel::as_int(s1_arg);
    const int s2 = quorel::as_int(s2_arg);
    const Rcpp::List record = quorel::as_list(record_arg);
    const arma::vec lengths = quorel::as_vec(interval_lengths);
    return interval_cube(
        lengths, record_arg, record, exact_state, exact_index, {s1, s2},
        [&](double t, Rcpp::List rec) { return joint_duration_2moment(s1, s2, rec, t); },
        [&](int c, double t, Rcpp::List rec) { return joint_dur_dur_exact_time(s1, s2, t, c, rec); },
        [&](const pieces_t& p, double t, const Rcpp::List& rec) { return quorel::duration_2moment(p, s1, s2, rec, t); },
        [&](const pieces_t& p, int c, double t, const Rcpp::List& rec) {
          return dur_dur_exact(s1, s2, c, rec, [&] { return quorel::duration_2moment(p, s1, s2, rec, t); });
        });
  });
}

extern "C" SEXP joint_trans_trans_times(SEXP interval_lengths, SEXP k1_arg, SEXP l1_arg, SEXP k2_arg,
                                        SEXP l2_arg, SEXP exact_state, SEXP record_arg,
                                        SEXP exact_index) {
  return quorel::entry([&] {
    const int k1 = quorel::as_int(k1_arg);
    const int l1 = quorel::as_int(l1_arg);
    const int k2 = quorel::as_int(k2_arg);
    const int l2 = quorel::as_int(l2_arg);
    const Rcpp::List record = quorel::as_list(record_arg);
    const arma::vec lengths = quorel::as_vec(interval_lengths);
    return interval_cube(
        lengths, record_arg, record, exact_state, exact_index, {k1, l1, k2, l2},
        [&](double t, Rcpp::List rec) { return joint_transition_2moment(k1, l1, k2, l2, rec, t); },
        [&](int c, double t, Rcpp::List rec) {
          return joint_trans_trans_exact_time(k1, l1, k2, l2, c, rec, t);
        },
        [&](const pieces_t& p, double t, const Rcpp::List& rec) {
          return quorel::transition_2moment(p, k1, l1, k2, l2, rec, t);
        },
        [&](const pieces_t& p, int c, double t, const Rcpp::List& rec) {
          return trans_trans_exact(k1, l1, k2, l2, c, rec, t,
                                   [&] { return quorel::transition_2moment(p, k1, l1, k2, l2, rec, t); });
        });
  });
}
