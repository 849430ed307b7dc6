// quorel: joint second moments of two path statistics over one interval,
// jointly with the end state, and their exact-entry forms. States are
// 0-based here, the exact state included; records are passed by value (a
// new handle on the same R list).
#ifndef QUOREL_SECOND_MOMENTS_H
#define QUOREL_SECOND_MOMENTS_H

#include <RcppArmadillo.h>

#include "path_statistics/spectral_second_moments.h"

// E[N_k1l1 N_k2l2 1{X_t = j} | X_0 = i]: counts of two kinds of jumps.
arma::mat joint_transition_2moment(int k1, int l1, int k2, int l2, Rcpp::List eigen, double t);

// E[R_s N_kl 1{X_t = j} | X_0 = i]: time in s and count of k to l jumps.
arma::mat joint_dur_trans_2moment(int s, int k, int l, Rcpp::List eigen, double t);

// E[R_s1 R_s2 1{X_t = j} | X_0 = i]: times in two states.
arma::mat joint_duration_2moment(int s1, int s2, Rcpp::List eigen, double t);

// The same moments for an interval that ends with an entry into state c at
// exactly time t (only column c can be non-zero).
arma::mat joint_dur_trans_exact_time(int s, int k, int l, int c, Rcpp::List eigen, double t);
arma::mat joint_dur_dur_exact_time(int s1, int s2, double t, int c, Rcpp::List eigen);
arma::mat joint_trans_trans_exact_time(int k1, int l1, int k2, int l2, int c, Rcpp::List eigen,
                                       double t);

namespace quorel {

// The plain moments from pieces read once from eigen, for callers that
// have checked every state against n and t for finiteness (the members and
// the drivers). eigen is read again for the first moment that counting one
// jump twice adds, or entry by entry when the cube of t is too large.
arma::mat transition_2moment(const spectral_pieces& pieces, int k1, int l1, int k2, int l2,
                             const Rcpp::List& eigen, double t);
arma::mat dur_trans_2moment(const spectral_pieces& pieces, int s, int k, int l, const Rcpp::List& eigen,
                            double t);
arma::mat duration_2moment(const spectral_pieces& pieces, int s1, int s2, const Rcpp::List& eigen, double t);

}  // namespace quorel

#endif
