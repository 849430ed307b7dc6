// quorel: size limits and reductions of the matrix layer.
#include "common/matrix_checks.h"

#include <cmath>
#include <cstdint>

namespace quorel {

namespace {

// The extent as the 32-bit word the matrix layer stores it in.
double word(long long extent) { return static_cast<double>(static_cast<uint32_t>(extent)); }

}  // namespace

// The limits are evaluated in single precision, as 32-bit-word matrix
// libraries do: only extents beyond 16 (matrices) or 12 and 8 bits (cubes)
// are multiplied out.
void check_mat_size(long long rows, long long cols) {
  const double r = word(rows), c = word(cols);
  if ((r > 0xFFFF || c > 0xFFFF) && float(r) * float(c) > float(0xFFFFFFFFu))
    fail_matrix("Mat::init(): requested size is too large");
}

void check_cube_size(long long rows, long long cols, long long slices) {
  const double r = word(rows), c = word(cols), s = word(slices);
  if ((r > 0x0FFF || c > 0x0FFF || s > 0xFF) && float(r) * float(c) * float(s) > float(0xFFFFFFFFu))
    fail_matrix("Cube::init(): requested size is too large");
}

arma::mat zero_mat(long long rows, long long cols) {
  check_mat_size(rows, cols);
  return arma::mat(static_cast<arma::uword>(rows), static_cast<arma::uword>(cols), arma::fill::zeros);
}

arma::cube zero_cube(long long rows, long long cols, long long slices) {
  check_cube_size(rows, cols, slices);
  if (rows == 0 || cols == 0 || slices == 0) return arma::cube();
  return arma::cube(rows, cols, slices, arma::fill::zeros);
}

double max_of(const arma::vec& v) {
  if (v.n_elem == 0) fail_matrix("max(): object has no elements");
  double best = -arma::datum::inf;
  for (double x : v) best = (x > best) ? x : best;
  return best;
}

void check_finite_for_sort(const arma::vec& v) {
  for (double x : v)
    if (!std::isfinite(x)) fail_matrix("sort(): given object has non-finite elements");
}

}  // namespace quorel
