// quorel: joint second moments of two path statistics over one interval,
// jointly with the end state, and their exact-entry forms. States are
// 0-based here, the exact state included; records are passed by value (a
// new handle on the same R list).
#ifndef QUOREL_SECOND_MOMENTS_H
#define QUOREL_SECOND_MOMENTS_H

#include <RcppArmadillo.h>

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

#endif
