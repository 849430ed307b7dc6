// quorel: the size and bounds checks of the matrix layer, each failing with
// its documented message. Indices arrive as signed numbers from R and are
// tested as the unsigned positions they would be, so a negative index is
// always out of range.
#ifndef QUOREL_COMMON_MATRIX_CHECKS_H
#define QUOREL_COMMON_MATRIX_CHECKS_H

#include <RcppArmadillo.h>

#include "common/failure.h"

namespace quorel {

inline bool in_range(long long i, long long n) { return i >= 0 && i < n; }

// Size limits of matrices and cubes whose extents are 32-bit words; a
// negative extent stands for the huge unsigned number it wraps to.
void check_mat_size(long long rows, long long cols);
void check_cube_size(long long rows, long long cols, long long slices);

// Zero-filled matrix and cube after the size checks. A cube without
// elements gets all three extents 0.
arma::mat zero_mat(long long rows, long long cols);
arma::cube zero_cube(long long rows, long long cols, long long slices);

// Element (i, j), bounds-checked.
template <class M>
inline typename M::elem_type& at(M& m, long long i, long long j) {
  if (!in_range(i, m.n_rows) || !in_range(j, m.n_cols)) fail_matrix("Mat::operator(): out of bounds");
  return m.at(i, j);
}
template <class M>
inline const typename M::elem_type& at(const M& m, long long i, long long j) {
  if (!in_range(i, m.n_rows) || !in_range(j, m.n_cols)) fail_matrix("Mat::operator(): out of bounds");
  return m.at(i, j);
}

// Element i of a vector, with the matrix element's bounds message.
template <class V>
inline const typename V::elem_type& at(const V& v, long long i) {
  if (!in_range(i, v.n_elem)) fail_matrix("Mat::operator(): out of bounds");
  return v[i];
}

// Element (i, j, k) of a cube.
template <class C>
inline typename C::elem_type& cube_at(C& c, long long i, long long j, long long k) {
  if (!in_range(i, c.n_rows) || !in_range(j, c.n_cols) || !in_range(k, c.n_slices))
    fail_matrix("Cube::operator(): index out of bounds");
  return c.at(i, j, k);
}
template <class C>
inline const typename C::elem_type& cube_at(const C& c, long long i, long long j, long long k) {
  if (!in_range(i, c.n_rows) || !in_range(j, c.n_cols) || !in_range(k, c.n_slices))
    fail_matrix("Cube::operator(): index out of bounds");
  return c.at(i, j, k);
}

inline void check_col(long long j, long long n_cols) {
  if (!in_range(j, n_cols)) fail_matrix("Mat::col(): out of bounds");
}
inline void check_row(long long i, long long n_rows) {
  if (!in_range(i, n_rows)) fail_matrix("Mat::row(): out of bounds");
}
inline void check_slice(long long k, long long n_slices) {
  if (!in_range(k, n_slices)) fail_matrix("Cube::slice(): index out of bounds");
}

// Column j and row i of a matrix, slice k of a cube, bounds-checked.
template <class M>
inline auto col(M& m, long long j) -> decltype(m.col(0)) {
  check_col(j, m.n_cols);
  return m.col(j);
}
template <class M>
inline auto row(M& m, long long i) -> decltype(m.row(0)) {
  check_row(i, m.n_rows);
  return m.row(i);
}
template <class C>
inline auto slice(C& c, long long k) -> decltype(c.slice(0)) {
  check_slice(k, c.n_slices);
  return c.slice(k);
}

// Products and element-wise operations: shapes must conform. op names the
// operation in the message ("matrix multiplication", "addition",
// "element-wise multiplication", "copy into submatrix", "multiplication").
template <class A, class B>
inline void check_product(const A& a, const B& b, const char* op = "matrix multiplication") {
  if (a.n_cols != b.n_rows) fail_size(op, a.n_rows, a.n_cols, b.n_rows, b.n_cols);
}
template <class A, class B>
inline void check_same_size(const A& a, const B& b, const char* op) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) fail_size(op, a.n_rows, a.n_cols, b.n_rows, b.n_cols);
}

// Checked products, so that call sites read as formulas.
template <class A, class B>
inline auto mul(const A& a, const B& b, const char* op = "matrix multiplication") -> arma::Mat<typename arma::promote_type<typename A::elem_type, typename B::elem_type>::result> {
  check_product(a, b, op);
  return a * b;
}

// A slice of a cube keeps its size: m must be rows x cols.
template <class M>
inline void check_fixed_size(const M& m, long long rows, long long cols) {
  if (static_cast<long long>(m.n_rows) != rows || static_cast<long long>(m.n_cols) != cols)
    fail_matrix("Mat::init(): size is fixed and hence cannot be changed");
}

// Stores m as slice k of c: the slice must exist, and its size is fixed.
template <class C, class M>
inline void set_slice(C& c, long long k, const M& m) {
  check_slice(k, c.n_slices);
  check_fixed_size(m, c.n_rows, c.n_cols);
  c.slice(k) = m;
}

// The checks of set_slice for slice k of the zero cube rows x cols x
// slices, before that cube exists (a cube without elements has no slices),
// for results allocated only once their first piece has shown its size.
template <class M>
inline void check_slice_fits(const M& m, long long rows, long long cols, long long slices, long long k) {
  const bool empty = rows == 0 || cols == 0 || slices == 0;
  check_slice(k, empty ? 0 : slices);
  check_fixed_size(m, rows, cols);
}

// The largest element; an empty vector fails as the matrix layer does.
double max_of(const arma::vec& v);

// Refuses a NaN or infinite element, as sorting the values would.
void check_finite_for_sort(const arma::vec& v);

}  // namespace quorel

#endif
