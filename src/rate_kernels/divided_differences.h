// quorel: first and second divided differences of exp, accurate however
// close the points are.
#ifndef QUOREL_RATE_KERNELS_DIVIDED_DIFFERENCES_H
#define QUOREL_RATE_KERNELS_DIVIDED_DIFFERENCES_H

#include <complex>

namespace quorel {

// The points are eigenvalues scaled by the interval length (t lambda), and
// each comes with its exponential, computed once by the caller. Points
// closer than a fixed absolute distance are summed as a Taylor series (the
// quotients would divide rounding noise by a tiny difference); farther ones
// by the quotients, which then lose at most a few bits.

// exp[x, y] = (e^x - e^y) / (x - y), with ex = e^x and ey = e^y.
std::complex<double> exp_divided_difference(const std::complex<double>& x, const std::complex<double>& y,
                                            const std::complex<double>& ex, const std::complex<double>& ey);

// exp[x0, x1, x2], symmetric in the three points, with e_k = e^(x_k).
std::complex<double> exp_divided_difference2(const std::complex<double>& x0, const std::complex<double>& x1,
                                             const std::complex<double>& x2, const std::complex<double>& e0,
                                             const std::complex<double>& e1, const std::complex<double>& e2);

}  // namespace quorel

#endif
