// quorel: exp(Qt) and the integral of exp(Qs) B exp(Q(t - s)) over (0, t)
// for long intervals, by halving t and squaring back.
#ifndef QUOREL_UNIFORMIZATION_SQUARING_H
#define QUOREL_UNIFORMIZATION_SQUARING_H

#include "common/failure.h"

#include <RcppArmadillo.h>

namespace quorel {

// True when the uniformization series at x = mu t cannot be summed
// directly: x finite and positive with e = exp(-x) no normal double.
bool needs_squaring(double x, double e);

// Work units of one n x n matrix product, for interrupt polling; the
// constant stands for the weights and the loop around a tiny product.
inline double product_work(arma::uword n) { return double(n) * double(n) * double(n) + 100.0; }

// exp(Qt) for x = mu t, with r = I + Q / mu: the series at x / 2^s <= 1,
// summed to rounding, then squared s times, or until it stops changing.
arma::mat squared_transition_matrix(double x, const arma::mat& rate, const arma::mat& r, interrupt_poll& poll);

// The integral over (0, t) of exp(Qs) B exp(Q(t - s)) ds for x = mu t, with
// r = I + Q / mu and bs = B / mu (n x n), by I(2u) = I(u) P(u) + P(u) I(u).
arma::mat squared_integral(double x, const arma::mat& rate, const arma::mat& r, const arma::mat& bs,
                           interrupt_poll& poll);

}  // namespace quorel

#endif
