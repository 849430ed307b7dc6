// quorel: workers of the expected path statistics. States are 1-based in
// these workers (as in their entry points); the kernels they call take
// 0-based states.
#ifndef QUOREL_PATH_STATISTICS_H
#define QUOREL_PATH_STATISTICS_H

#include <RcppArmadillo.h>

#include <vector>

// Posterior expectation, given all of a subject's observations, of an
// additive statistic summed over its intervals. interval_moments[k](i, j) =
// E[statistic over interval k; end state j | start state i].
double get_mean_cpp(std::vector<arma::mat> interval_moments, arma::Col<int> observation_codes,
                    arma::mat logalpha, arma::mat logbeta, double LL,
                    arma::mat emission_matrix);

// Exact-entry form of one interval's jump-count matrix, for an entry into
// exact_state at the end of the interval; the interval matrix is slice
// (exact_trans2) or element (exact_trans) `index` of the moments.
arma::mat exact_trans2(arma::cube moments, Rcpp::List eigen, double t, int exact_state,
                       int from, int to, int index);
arma::mat exact_trans(std::vector<arma::mat> moments, Rcpp::List eigen, double t,
                      int exact_state, int from, int to, int index);

// Exact-entry form of one interval's occupation-time matrix of state
// duration_state, for an entry into exact_state.
arma::mat exact_dur2(arma::cube moments, arma::mat rate, int exact_state, int duration_state,
                     int index);
arma::mat exact_dur(std::vector<arma::mat> moments, arma::mat rate, int exact_state,
                    int duration_state, int index);

#endif
