// quorel: covariance matrices of multinomial counts, one per group, and the
// Hessian -sum_j D_j C_j D_j^T built from them with caller-given
// derivatives. Probabilities and counts are taken as given: nothing checks
// that they are probabilities or whole numbers.
#include "common/frame.h"
#include "inference/inference.h"


namespace {

using quorel::fail;
using quorel::fail_format;

// Extents a, b, u of the derivative array: the formulas use them as counts
// and read a·b·u elements of the data, so both must hold.
void check_derivative_shape(const arma::Col<int>& dims, R_xlen_t data_length) {
  if (dims.n_elem < 3)
    fail_format("dims has %u element%s; it needs the three extents a, b and u",
                static_cast<unsigned>(dims.n_elem), dims.n_elem == 1 ? "" : "s");
  for (int k = 0; k < 3; ++k) {
    if (dims[k] == NA_INTEGER) fail("dims holds an NA extent");
    if (dims[k] < 0) fail_format("dims holds a negative extent (%d)", dims[k]);
  }
  const long long a = dims[0], b = dims[1], u = dims[2];
  // a·b fits in 64 bits; compare u with the slices the data can hold so
  // that a·b·u never has to be formed.
  const long long per_slice = a * b;
  if (per_slice > 0 && u > static_cast<long long>(data_length) / per_slice)
    fail_format("data has %lld elements, fewer than the %lld x %lld x %lld that dims call for",
                static_cast<long long>(data_length), a, b, u);
}

}  // namespace

arma::cube multinom_cov(arma::mat probabilities, arma::vec counts) {
  const arma::uword h = probabilities.n_rows, g = probabilities.n_cols;
  arma::cube cov = quorel::zero_cube(h, h, g);
  for (arma::uword j = 0; j < g; ++j) {
    arma::mat& c = quorel::slice(cov, j);
    const arma::vec p = probabilities.col(j);
    if (h == 1) {
      c(0, 0) = (1 - p[0]) * p[0];
    } else {
      c = -1.0 * p * p.t();
      c.diag() = (1 - p) % p;
    }
    c *= quorel::at(counts, j);
  }
  return cov;
}

// Arguments: probabilities (h x g), derivative data, its dims (a, b, u),
// counts per group.
extern "C" SEXP multinom_hessian(SEXP probabilities, SEXP derivative_data, SEXP derivative_dims,
                                 SEXP counts) {
  return quorel::entry([&] {
    const arma::mat p = quorel::as_mat(probabilities);
    const arma::vec n = quorel::as_vec(counts);
    const Rcpp::RObject data = quorel::as_double_storage(derivative_data);
    const arma::Col<int> dims = quorel::as_int_vec(derivative_dims);
    check_derivative_shape(dims, Rf_xlength(data));
    const long long a = dims[0], b = dims[1], u = dims[2];

    // The derivatives are the largest input: each slice is viewed where R
    // keeps it, one at a time, so nothing of the size of u is allocated.
    quorel::check_cube_size(a, b, u);
    const double* d = REAL(data);

    arma::cube cov = multinom_cov(p, n);
    arma::mat hessian = quorel::zero_mat(a, a);
    quorel::interrupt_poll poll;
    for (long long j = 0; j < u; ++j) {
      const arma::mat& c = quorel::slice(cov, j);
      const arma::mat dj(const_cast<double*>(d) + j * a * b, a, b, false, true);
      const arma::mat dc = quorel::mul(dj, c);
      hessian += dc * dj.t();
      poll.tick(static_cast<double>(a) * b * (b + a) + 1);
    }
    hessian = -hessian;
    return quorel::numeric_matrix_result(hessian);
  });
}
