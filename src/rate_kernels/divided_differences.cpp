// quorel: divided differences of exp.
//
// Closeness is absolute in the scaled points: the series below converge
// fast for every pair of points less than one apart, however far from zero
// they are or however differently they compare relatively (1e-17 and
// -1e-17 are close). Distances are compared squared, so no square root or
// hypot runs in the kernels' inner loops.
#include "rate_kernels/divided_differences.h"

namespace quorel {

namespace {

typedef std::complex<double> cx;

// Points whose squared distance is below this use the series.
const double close_squared = 1.0;

// 1 / k! for k = 0 .. 22.
const double inverse_factorial[] = {
    1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040, 1.0 / 40320,
    1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800.0,
    1.0 / 87178291200.0, 1.0 / 1307674368000.0, 1.0 / 20922789888000.0,
    1.0 / 355687428096000.0, 1.0 / 6402373705728000.0, 1.0 / 121645100408832000.0,
    1.0 / 2432902008176640000.0, 1.0 / 51090942171709440000.0, 1.0 / 1124000727777607680000.0};

// Terms of the series: with every |z| below 1 the first term left out is
// below 1e-19 of the sum.
const int first_terms = 19;   // phi: z^k / (k + 1)!, k < first_terms
const int second_terms = 20;  // h_j / (j + 2)!, j < second_terms

}  // namespace

cx exp_divided_difference(const cx& x, const cx& y, const cx& ex, const cx& ey) {
  const cx z = x - y;
  if (std::norm(z) < close_squared) {
    // e^y (e^z - 1) / z, the quotient's Taylor series in Horner form.
    cx sum = inverse_factorial[first_terms];
    for (int k = first_terms - 2; k >= 0; --k) sum = sum * z + inverse_factorial[k + 1];
    return ey * sum;
  }
  return (ex - ey) / z;
}

cx exp_divided_difference2(const cx& x0, const cx& x1, const cx& x2, const cx& e0, const cx& e1,
                           const cx& e2) {
  const double d01 = std::norm(x0 - x1), d02 = std::norm(x0 - x2), d12 = std::norm(x1 - x2);
  if (d01 < close_squared && d02 < close_squared && d12 < close_squared) {
    // Around x0: exp[x0, x1, x2] = e^x0 sum_j h_j(y1, y2) / (j + 2)!, with
    // y = x - x0 and h_j the complete homogeneous symmetric polynomial
    // (the divided difference of y^(j + 2) at 0, y1, y2).
    const cx y1 = x1 - x0, y2 = x2 - x0;
    cx power = 1.0, h = 1.0;  // y1^j and h_j(y1, y2)
    cx sum = inverse_factorial[2];
    for (int j = 1; j < second_terms; ++j) {
      power *= y1;
      h = power + y2 * h;
      sum += h * inverse_factorial[j + 2];
    }
    return e0 * sum;
  }
  // Divide by the farthest pair, at least one apart; the two first
  // differences share the third point. A NaN distance lands in the last
  // branch and propagates.
  if (d01 >= d02 && d01 >= d12)
    return (exp_divided_difference(x0, x2, e0, e2) - exp_divided_difference(x2, x1, e2, e1)) / (x0 - x1);
  if (d02 >= d12)
    return (exp_divided_difference(x0, x1, e0, e1) - exp_divided_difference(x1, x2, e1, e2)) / (x0 - x2);
  return (exp_divided_difference(x1, x0, e1, e0) - exp_divided_difference(x0, x2, e0, e2)) / (x1 - x2);
}

}  // namespace quorel
