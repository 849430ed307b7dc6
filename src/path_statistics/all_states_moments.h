// quorel: the posterior expected durations of every state and counts of
// every listed transition, for all subjects of a loop call at once, from
// one weighted interval integral per interval.
#ifndef QUOREL_PATH_STATISTICS_ALL_STATES_MOMENTS_H
#define QUOREL_PATH_STATISTICS_ALL_STATES_MOMENTS_H

#include "path_statistics/subject_inputs.h"

#include <RcppArmadillo.h>

#include <vector>

namespace quorel {

// A record's pieces, converted once per call however many subjects share it.
struct loop_record {
  Rcpp::List list;             // the record itself, for mat_exp_eigen_cpp
  arma::cx_mat ut, vt, v;      // U^T, V^T and V
  arma::cx_vec values;
  arma::mat rate, rate_t;      // Q and Q^T
  bool replicate;
};

// One subject's inputs, read in place: the guard has proved their types,
// sizes and ranges, so nothing here needs converting or checking again.
struct loop_subject {
  long long record;            // position in loop_cohort::records
  long long n_obs;             // T
  const double* lengths;
  std::vector<int> codes;      // 1-based, positions 1 .. T-1 in range
  const double* logalpha;
  long long logalpha_rows;
  const double* logbeta;
  long long logbeta_rows;
  const double* emission;      // n rows
  double LL;
  long long exact_interval;    // 0-based interval ending in the exact entry, or -1
};

struct loop_cohort {
  long long n;                 // every record's order
  long long n_states;          // states reported: n, or fewer for durations
  long long exact_state;       // 0-based; meaningful when a subject has an exact entry
  std::vector<loop_record> records;
  std::vector<loop_subject> subjects;
};

// True when nothing in the loop call can fail, warn or need coercion (R
// types exactly as converted, consistent sizes, codes and indices in range,
// finite values where they are used); then cohort holds every subject's
// inputs. False sends the call down the plain path, untouched. n_states
// must equal the records' order, or with fewer_states not exceed it.
bool loop_inputs_checked(const subject_lists& lists, int n_states, bool fewer_states,
                         SEXP exact_state, loop_cohort& cohort);

// The pairs of trans_loop: at least two columns, every from and to a state.
bool pairs_checked(const arma::Mat<int>& pairs, long long n_states);

// Expected durations, n_states x N. False when any result is not finite.
bool all_states_durations(const loop_cohort& cohort, arma::mat& out);

// Expected counts of the listed pairs, n x n x N. False when any result
// is not finite.
bool all_pairs_counts(const loop_cohort& cohort, const arma::Mat<int>& pairs, arma::cube& out);

}  // namespace quorel

#endif
