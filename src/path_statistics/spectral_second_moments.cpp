// quorel: second moments contracted from the spectral pieces.
//
// Entry (i, j) of one order of the events is the sum over p, q, r of
// U(i, p) V(p, a) U(b, q) V(q, c) U(d, r) V(r, j) K(p, q, r). Folding q
// first, L(p, r) = sum_q U(b, q) V(q, c) K(p, q, r), leaves
// U diag(V(:, a)) L diag(U(d, :)) V: O(n^3) for the whole matrix instead
// of O(n^3) for each entry.
#include "path_statistics/spectral_second_moments.h"

#include "common/frame.h"
#include "rate_kernels/rate_kernels.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace quorel {

namespace {

typedef std::complex<double> cx;

// x is stored with this type and carries a "dim" of exactly n x n.
bool square_of(SEXP x, int type, long long n) {
  if (x == nullptr || TYPEOF(x) != type || !readable_in_place(x)) return false;
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  return TYPEOF(dim) == INTSXP && Rf_xlength(dim) == 2 && readable_in_place(dim) &&
         INTEGER_RO(dim)[0] == n && INTEGER_RO(dim)[1] == n;
}

bool all_finite(const cx* x, R_xlen_t n) {
  for (R_xlen_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i].real()) || !std::isfinite(x[i].imag())) return false;
  return true;
}

bool all_finite(const double* x, R_xlen_t n) {
  for (R_xlen_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

const cx* complex_data(SEXP x) { return reinterpret_cast<const cx*>(COMPLEX_RO(x)); }

// At least the largest modulus (|re| + |im| >= |z|), and at least 1.
double magnitude(const cx* x, R_xlen_t n) {
  double m = 1.0;
  for (R_xlen_t i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i].real()) + std::fabs(x[i].imag()));
  return m;
}
double magnitude(const double* x, R_xlen_t n) {
  double m = 1.0;
  for (R_xlen_t i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i]));
  return m;
}

// Results bounded by this are far from overflow, whatever the rounding.
const double safe_bound = 1e280;

// Beyond this the cube needs gigabytes; such records take the entry-wise
// path with its own failures.
const long long largest_order = 1024;

}  // namespace

bool read_spectral_pieces(SEXP record, spectral_pieces& pieces) {
  if (TYPEOF(record) != VECSXP) return false;
  SEXP values = find_element(record, "values");
  if (values == nullptr || TYPEOF(values) != CPLXSXP || !readable_in_place(values)) return false;
  const long long n = Rf_xlength(values);
  if (n < 1 || n > largest_order) return false;
  SEXP vectors = find_element(record, "vectors");
  SEXP invvectors = find_element(record, "invvectors");
  if (!square_of(vectors, CPLXSXP, n) || !square_of(invvectors, CPLXSXP, n)) return false;
  if (!all_finite(complex_data(values), n) || !all_finite(complex_data(vectors), n * n) ||
      !all_finite(complex_data(invvectors), n * n))
    return false;
  SEXP rate = find_element(record, "rate");
  if (!square_of(rate, REALSXP, n) || !all_finite(REAL_RO(rate), n * n)) return false;
  // Terms of six eigenvector factors and n^3 of them in a sum, two rates,
  // and one more rate and n terms in the exact-entry product.
  const double uv = magnitude(complex_data(vectors), n * n) * magnitude(complex_data(invvectors), n * n);
  const double q = magnitude(REAL_RO(rate), n * n);
  const double n4 = static_cast<double>(n) * n * n * n;
  pieces.scale = 4.0 * n4 * uv * uv * uv * q * q * q;
  if (!(pieces.scale < safe_bound)) return false;
  // Nothing below can fail but for memory: the conversions copy what is
  // stored.
  pieces.n = n;
  pieces.lambda = as_cx_vec(values);
  pieces.u = as_cx_mat(vectors);
  pieces.v = as_cx_mat(invvectors);
  pieces.q = as_mat(rate);
  return true;
}

bool states_below(std::initializer_list<int> states, long long n) {
  for (int s : states)
    if (!in_range(s, n)) return false;
  return true;
}

double_integrals::double_integrals(const spectral_pieces& pieces, double t)
    : pieces_(pieces), k_(auxmat2_cpp(pieces.lambda, t)) {
  bounded_ = pieces.scale * magnitude(k_.memptr(), k_.n_elem) < safe_bound;
}

arma::mat double_integrals::both_orders(int a, int b, int c, int d) const {
  const long long n = pieces_.n;
  const arma::cx_mat& u = pieces_.u;
  const arma::cx_mat& v = pieces_.v;

  // The middle factors of each order: U(b, q) V(q, c), and U(d, q) V(q, a)
  // for the events swapped.
  std::vector<cx> w1(n), w2(n), l1(n), l2(n);
  for (long long q = 0; q < n; ++q) {
    w1[q] = u.at(b, q) * v.at(q, c);
    w2[q] = u.at(d, q) * v.at(q, a);
  }

  interrupt_poll poll;
  arma::cx_mat g(n, n);
  for (long long r = 0; r < n; ++r) {
    for (long long p = 0; p < n; ++p) l1[p] = l2[p] = 0.0;
    const cx* slice = k_.slice_memptr(r);
    for (long long q = 0; q < n; ++q) {
      const cx* column = slice + q * n;
      const cx x1 = w1[q], x2 = w2[q];
      for (long long p = 0; p < n; ++p) {
        l1[p] += column[p] * x1;
        l2[p] += column[p] * x2;
      }
    }
    const cx ud = u.at(d, r), ub = u.at(b, r);
    for (long long p = 0; p < n; ++p) g.at(p, r) = v.at(p, a) * l1[p] * ud + v.at(p, c) * l2[p] * ub;
    poll.tick(16.0 * n * n);
  }
  return arma::real(u * g * v);
}

}  // namespace quorel
