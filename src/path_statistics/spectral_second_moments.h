// quorel: second moments of one interval contracted from the spectral
// pieces of a record that was read once and found sound.
#ifndef QUOREL_PATH_STATISTICS_SPECTRAL_SECOND_MOMENTS_H
#define QUOREL_PATH_STATISTICS_SPECTRAL_SECOND_MOMENTS_H

#include <RcppArmadillo.h>

#include <initializer_list>

namespace quorel {

// Eigenvalues, U, V and Q of one record, n states.
struct spectral_pieces {
  arma::cx_vec lambda;
  arma::cx_mat u, v;
  arma::mat q;
  long long n = 0;
  // A bound on every product and sum of the contraction, the rates and the
  // exact-entry product, per unit of the largest element of the cube.
  double scale = 0;
};

// Fills pieces and returns true only when reading them cannot fail, warn
// or coerce: "values" stored as a complex vector of n >= 1 elements,
// "vectors" and "invvectors" as complex n x n matrices and "rate" as a
// double n x n matrix, every element finite and none so large that
// rounding could decide between a finite and an infinite result.
// Otherwise returns false, having raised nothing.
bool read_spectral_pieces(SEXP record, spectral_pieces& pieces);

// Every state lies in 0 .. n - 1.
bool states_below(std::initializer_list<int> states, long long n);

// The double integrals of one interval length t: the cube K of the
// eigenvalues built once, and contracted with U and V per pair of events.
class double_integrals {
public:
  double_integrals(const spectral_pieces& pieces, double t);

  // The cube is small enough that no product or sum built from it can
  // overflow (false for a cube with an infinite or NaN element).
  bool bounded() const { return bounded_; }

  // Entry (i, j): I(i, a, b, c, d, j) + I(i, c, d, a, b, j), the integral of
  // P_ia(u) P_bc(v - u) P_dj(t - v) over 0 < u < v < t plus the same with
  // the events swapped. Bitwise symmetric under that swap.
  arma::mat both_orders(int a, int b, int c, int d) const;

private:
  const spectral_pieces& pieces_;
  arma::cx_cube k_;
  bool bounded_;
};

}  // namespace quorel

#endif
