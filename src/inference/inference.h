// quorel: workers of the hidden-state inference. States and observation
// indices are 0-based here; observation codes stay 1-based as R gives them.
#ifndef QUOREL_INFERENCE_H
#define QUOREL_INFERENCE_H

#include <RcppArmadillo.h>

// Scaled forward and backward passes of one subject on the log scale:
// "logalpha" (T x K), "logbeta" (T x K) and "LL". Element t of
// trans_prob_list is the K x K matrix of the interval from observation t
// to t + 1 and is converted only when a pass needs it.
Rcpp::List forwardback_list(Rcpp::List trans_prob_list, arma::mat emission_matrix,
                            arma::Col<int> observation_codes, arma::rowvec initial_distribution);

// Expected emission counts ("emission_states", n_states x n_symbols) and
// the posterior at the first observation ("init_states", 1 x K) of one
// subject, from its forward-backward record.
Rcpp::List get_emission_init_states(Rcpp::List forwardback_result, arma::Col<int> observation_codes,
                                    int n_states, int n_symbols);

// Covariance of multinomial counts per group: slice j is
// n_j (diag(p_j) - p_j p_j^T) for column p_j of probabilities.
arma::cube multinom_cov(arma::mat probabilities, arma::vec counts);

#endif
