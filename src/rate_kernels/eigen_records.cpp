// quorel: spectral records of rate matrices. Q = U diag(lambda) V with the
// right eigenvectors from LAPACK's dgeev and V = U^-1 by LU (zgetrf, zgetri).
#include "common/frame.h"
#include "rate_kernels/rate_kernels.h"

#include <complex>
#include <vector>

namespace {

using quorel::fail_matrix;

struct spectrum {
  arma::cx_vec values;
  arma::cx_mat vectors;
  arma::cx_mat invvectors;
  bool empty() const { return values.n_elem == 0; }
};

// Eigenvalues in dgeev's order and U with each conjugate pair rebuilt from
// the two real columns dgeev returns for it. A failure to converge is
// reported on the console and leaves both empty.
void right_eigen(const arma::mat& q, spectrum& out) {
  if (q.n_rows != q.n_cols) fail_matrix("eig_gen(): given matrix is not square");
  const int n = static_cast<int>(q.n_rows);
  out.values.reset();
  out.vectors.reset();
  if (n == 0) return;
  // LAPACK refuses non-finite input through its error handler, which would
  // abort the call without a word about the decomposition: report it as
  // the decomposition's failure instead.
  if (!q.is_finite()) {
    quorel::warn_matrix("eig_gen(): failed to converge");
    return;
  }

  arma::mat a = q;
  std::vector<double> wr(n), wi(n);
  arma::mat vr(n, n);
  double vl_dummy = 0;
  char jobvl = 'N', jobvr = 'V';
  int ldvl = 1, lwork = -1, info = 0, nn = n;
  double query = 0;
  arma::lapack::geev(&jobvl, &jobvr, &nn, a.memptr(), &nn, wr.data(), wi.data(), &vl_dummy, &ldvl,
                     vr.memptr(), &nn, &query, &lwork, &info);
  lwork = (info == 0) ? std::max(static_cast<int>(query), 4 * n) : 4 * n;
  std::vector<double> work(lwork);
  info = 0;
  arma::lapack::geev(&jobvl, &jobvr, &nn, a.memptr(), &nn, wr.data(), wi.data(), &vl_dummy, &ldvl,
                     vr.memptr(), &nn, work.data(), &lwork, &info);
  if (info != 0) {
    quorel::warn_matrix("eig_gen(): failed to converge");
    return;
  }

  out.values.set_size(n);
  for (int j = 0; j < n; ++j) out.values[j] = std::complex<double>(wr[j], wi[j]);
  out.vectors.set_size(n, n);
  const std::complex<double> i_unit(0.0, 1.0);
  for (int j = 0; j < n;) {
    if (j < n - 1 && out.values[j] == std::conj(out.values[j + 1])) {
      for (int r = 0; r < n; ++r) {
        out.vectors(r, j) = vr(r, j) + i_unit * vr(r, j + 1);
        out.vectors(r, j + 1) = vr(r, j) - i_unit * vr(r, j + 1);
      }
      j += 2;
    } else {
      for (int r = 0; r < n; ++r) out.vectors(r, j) = std::complex<double>(vr(r, j), 0.0);
      j += 1;
    }
  }
}

// U^-1 by LU factorisation; a singular U fails the call.
arma::cx_mat inverse(const arma::cx_mat& u) {
  const int n = static_cast<int>(u.n_rows);
  if (n == 0) return arma::cx_mat();
  arma::cx_mat a = u;
  std::vector<int> ipiv(n);
  int nn = n, info = 0;
  arma::lapack::getrf(&nn, &nn, a.memptr(), &nn, ipiv.data(), &info);
  if (info != 0) fail_matrix("inv(): matrix appears to be singular");
  int lwork = -1;
  std::complex<double> query = 0;
  arma::lapack::getri(&nn, a.memptr(), &nn, ipiv.data(), &query, &lwork, &info);
  lwork = (info == 0) ? std::max(static_cast<int>(query.real()), n) : n;
  std::vector<std::complex<double>> work(lwork);
  arma::lapack::getri(&nn, a.memptr(), &nn, ipiv.data(), work.data(), &lwork, &info);
  if (info != 0) fail_matrix("inv(): matrix appears to be singular");
  return a;
}

void decompose(const arma::mat& q, spectrum& out) {
  right_eigen(q, out);
  out.invvectors = inverse(out.vectors);
}

}  // namespace

Rcpp::List eigen_decomp_cpp(SEXP m) {
  const arma::mat q = quorel::as_mat(m);
  spectrum s;
  decompose(q, s);
  // The real parts come from R's own coercion, so R warns when it drops a
  // non-zero imaginary part.
  Rcpp::RObject complex_values(quorel::protect_r([&] {
    SEXP v = Rf_allocVector(CPLXSXP, s.values.n_elem);
    for (arma::uword k = 0; k < s.values.n_elem; ++k) {
      COMPLEX(v)[k].r = s.values[k].real();
      COMPLEX(v)[k].i = s.values[k].imag();
    }
    return v;
  }));
  Rcpp::List record = quorel::named_list({"rate", "values", "vectors", "invvectors"});
  record[0] = quorel::numeric_matrix_result(q);
  record[1] = quorel::protect_r([&] { return Rf_coerceVector(complex_values, REALSXP); });
  record[2] = quorel::complex_matrix_result(s.vectors);
  record[3] = quorel::complex_matrix_result(s.invvectors);
  return record;
}

extern "C" SEXP eigen_decomp_list(SEXP x) {
  return quorel::entry([&] {
    Rcpp::List matrices = quorel::as_list(x);
    const R_xlen_t n = matrices.size();
    Rcpp::List out = quorel::unnamed_list(n);
    for (R_xlen_t k = 0; k < n; ++k) {
      const arma::mat q = quorel::as_mat(matrices[k]);
      spectrum s;
      decompose(q, s);
      if (s.empty()) fail_matrix("Mat::operator(): out of bounds");
      Rcpp::List record = quorel::named_list({"values", "invvectors", "vectors", "rate", "replicate"});
      record[0] = quorel::complex_column_result(s.values);
      record[1] = quorel::complex_matrix_result(s.invvectors);
      record[2] = quorel::complex_matrix_result(s.vectors);
      record[3] = quorel::numeric_matrix_result(q);
      record[4] = quorel::logical_scalar_result(false);
      out[k] = record;
    }
    return static_cast<SEXP>(out);
  });
}

extern "C" SEXP eigen_decomp_list_old(SEXP x) {
  return quorel::entry([&] {
    Rcpp::List matrices = quorel::as_list(x);
    const R_xlen_t n = matrices.size();
    Rcpp::List out = quorel::unnamed_list(n);
    for (R_xlen_t k = 0; k < n; ++k) out[k] = eigen_decomp_cpp(matrices[k]);
    return static_cast<SEXP>(out);
  });
}
