// quorel: workers of the rate-matrix kernels, callable from the other
// subsystems. States are 0-based here; records are passed by value (a new
// handle on the same R list, never a copy of its elements).
#ifndef QUOREL_RATE_KERNELS_H
#define QUOREL_RATE_KERNELS_H

#include <RcppArmadillo.h>

// Four-element spectral record ("rate", "values", "vectors", "invvectors")
// of one rate matrix given as an R value.
Rcpp::List eigen_decomp_cpp(SEXP m);

// P(t) = exp(Qt) from a record: spectral, or uniformization when
// "replicate" is TRUE. The "2" forms behave identically.
arma::mat mat_exp_eigen_cpp(Rcpp::List eigen, double t);
arma::mat mat_exp_eigen_cpp2(Rcpp::List eigen, double t);
arma::mat uniformization_prob2(double t, arma::mat rate);
arma::mat uniformization_prob(double t, arma::mat rate);

// One subject's list of interval transition matrices, with the exact-entry
// form for the interval ending at 1-based observation exact_index (> 1).
Rcpp::List trans_prob(Rcpp::List eigen, Rcpp::NumericVector times, int exact_index);

// Integral over (0, t) of exp(Qs) B exp(Q(t - s)) ds by uniformization.
arma::mat uniformization_mean(double t, arma::mat B, arma::mat rate);

// J(i, j) = integral over (0, t) of exp(lambda_i s) exp(lambda_j (t - s)) ds.
arma::cx_mat auxmat_cpp(arma::cx_vec values, double t);

// Endpoint-conditioned first moments, jointly with the end state.
arma::mat joint_mean_markov_jumps_cpp(Rcpp::List eigen, arma::mat jump_weights, double t);
arma::mat joint_mean_markov_rewards_cpp(int reward_state, double t, Rcpp::List eigen);

// K(a, b, c) = integral over 0 < u < s < t of exp(lambda_a u)
// exp(lambda_b (s - u)) exp(lambda_c (t - s)).
arma::cx_cube auxmat2_cpp(arma::cx_vec values, double t);

// Endpoint-conditioned double integral of P_xa(u) P_bc(s - u) P_dy(t - s).
arma::vec hobolth_fun(Rcpp::List eigen, double t, int x, int a, int b, int c, int d, int y);

#endif
