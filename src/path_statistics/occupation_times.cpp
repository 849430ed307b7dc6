// quorel: expected time spent in a state (1-based): the per-interval joint
// moments of a subject, the exact-entry form of the interval that ends in
// an exactly timed entry, and the posterior expected durations of every
// subject in every state.
#include "common/frame.h"
#include "path_statistics/all_states_moments.h"
#include "path_statistics/exact_entry.h"
#include "path_statistics/path_statistics.h"
#include "path_statistics/subject_inputs.h"
#include "rate_kernels/rate_kernels.h"

#include <string>
#include <vector>

namespace {

// The entry into exact_state ends the interval, so time in that same state
// is never followed by the entry: the form is zero. Otherwise it is the
// interval matrix times the exact-entry rates (column a of Q, diagonal
// entry included); `interval()` gives that matrix and is called only here.
template <class Interval>
arma::mat exact_dur_form(Interval&& interval, const arma::mat& rate, int exact_state,
                         int duration_state) {
  const long long n = rate.n_rows;
  if (exact_state == duration_state) return quorel::zero_mat(n, n);
  const arma::mat w = quorel::exact_entry_rates(rate, static_cast<long long>(exact_state) - 1);
  return quorel::mul(interval(), w);
}

}  // namespace

arma::mat exact_dur2(arma::cube moments, arma::mat rate, int exact_state, int duration_state,
                     int index) {
  auto interval = [&]() -> arma::mat { return quorel::slice(moments, index); };
  return exact_dur_form(interval, rate, exact_state, duration_state);
}

arma::mat exact_dur(std::vector<arma::mat> moments, arma::mat rate, int exact_state,
                    int duration_state, int index) {
  auto interval = [&]() -> arma::mat { return quorel::interval_matrix(moments, index, "exact_dur"); };
  return exact_dur_form(interval, rate, exact_state, duration_state);
}

// An exact index must name one of the subject's intervals: 2 .. m + 1.
[[noreturn]] static void outside_intervals(long long e, R_xlen_t k, long long m) {
  const std::string index = (e == NA_INTEGER) ? "NA" : std::to_string(e);
  if (m == 0)
    quorel::fail_format("exact index %s of subject %lld: the subject has no interval", index.c_str(),
                        static_cast<long long>(k) + 1);
  quorel::fail_format("exact index %s of subject %lld is outside 2 .. %lld", index.c_str(),
                      static_cast<long long>(k) + 1, m + 1);
}

extern "C" SEXP dur_times(SEXP reward_state_, SEXP lengths_, SEXP records_, SEXP n_states_,
                          SEXP exact_index_, SEXP exact_state_) {
  return quorel::entry([&] {
    Rcpp::List lengths_list = quorel::as_list(lengths_);
    Rcpp::List records = quorel::as_list(records_);
    Rcpp::List exact_list = quorel::as_list(exact_index_);
    const int n_states = quorel::as_int(n_states_);
    quorel::check_count(n_states, "n_states");
    const int reward_state = quorel::as_int(reward_state_);
    Rcpp::List record = quorel::as_list(quorel::element_at(records, 0, "argument 3"));
    const arma::mat rate = quorel::as_mat(quorel::element(record, "rate"));
    const arma::vec lengths = quorel::as_vec(quorel::element_at(lengths_list, 0, "argument 2"));
    const long long m = lengths.n_elem;
    quorel::check_cube_size(n_states, n_states, m);
    // The cube is allocated once the first slice has shown its size, so
    // that an n_states the record cannot match fails without it.
    arma::cube out;
    quorel::interrupt_poll poll;
    for (long long k = 0; k < m; ++k) {
      const arma::mat x = joint_mean_markov_rewards_cpp(quorel::zero_based(reward_state), lengths[k], record);
      if (k == 0) {
        quorel::check_slice_fits(x, n_states, n_states, m, 0);
        out = quorel::zero_cube(n_states, n_states, m);
      }
      quorel::set_slice(out, k, x);
      poll.tick(static_cast<double>(x.n_elem) * x.n_rows);
    }

    SEXP exact = quorel::element_at(exact_list, 0, "argument 5");
    if (!quorel::is_null(exact)) {
      const long long e = quorel::as_int(exact);
      const int a = quorel::as_int(exact_state_);
      // A negative or huge position stays out of range as an int.
      const int index = e < 2 ? -1 : static_cast<int>(e - 2);
      const arma::mat x = exact_dur2(out, rate, a, reward_state, index);
      quorel::set_slice(out, e - 2, x);
    }
    return quorel::numeric_array_result(out);
  });
}

// The plain algorithm, and the reference of the shared computation: every
// subject's pieces converted again and one kernel call per state and
// interval. Results are kept state by state and the matrix is built at the
// end, so that a call bound to fail at a state the records do not have
// allocates nothing for the states it never reaches.
static arma::mat plain_durations(const quorel::subject_lists& lists, int n_states,
                                 SEXP exact_state_) {
  const R_xlen_t n_subjects = lists.n_subjects();
  std::vector<double> by_state;
  quorel::interrupt_poll poll;
  for (long long i = 0; i < n_states; ++i) {
    for (R_xlen_t k = 0; k < n_subjects; ++k) {
      const quorel::subject_inputs s = quorel::read_subject(lists, k, true);
      const long long m = s.lengths.n_elem;
      const double work = static_cast<double>(s.rate.n_elem) * s.rate.n_rows;
      std::vector<arma::mat> moments(m);
      for (long long l = 0; l < m; ++l) {
        moments[l] = joint_mean_markov_rewards_cpp(static_cast<int>(i), s.lengths[l], s.record);
        poll.tick(work);
      }

      SEXP exact = lists.exact_index_of(k);
      if (!quorel::is_null(exact)) {
        const long long e = quorel::as_int(exact);
        const int a = quorel::as_int(exact_state_);
        if (e < 2 || e > m + 1) outside_intervals(e, k, m);
        moments[e - 2] = exact_dur(moments, s.rate, a, static_cast<int>(i + 1), static_cast<int>(e - 2));
      }
      by_state.push_back(get_mean_cpp(moments, s.codes, s.logalpha, s.logbeta, s.LL, s.emission));
      poll.tick(1.0 + s.codes.n_elem);
    }
  }
  arma::mat out = quorel::zero_mat(n_states, n_subjects);
  for (long long i = 0; i < n_states; ++i)
    for (R_xlen_t k = 0; k < n_subjects; ++k) out(i, k) = by_state[i * n_subjects + k];
  return out;
}

extern "C" SEXP dur_loop(SEXP forwardback_, SEXP lengths_, SEXP records_, SEXP codes_,
                         SEXP emissions_, SEXP exact_index_, SEXP n_states_, SEXP exact_state_) {
  return quorel::entry([&] {
    const quorel::subject_lists lists(forwardback_, lengths_, records_, codes_, emissions_,
                                      exact_index_);
    const int n_states = quorel::as_int(n_states_);
    quorel::check_count(n_states, "n_states");
    quorel::check_mat_size(n_states, lists.n_subjects());
    {
      quorel::loop_cohort cohort;
      arma::mat fast;
      if (quorel::loop_inputs_checked(lists, n_states, true, exact_state_, cohort) &&
          quorel::all_states_durations(cohort, fast))
        return quorel::numeric_matrix_result(fast);
    }
    return quorel::numeric_matrix_result(plain_durations(lists, n_states, exact_state_));
  });
}
