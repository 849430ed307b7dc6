// quorel: argument conversion. R does every coercion itself, so its rules
// and its warnings (imaginary parts discarded, NAs introduced) are the ones
// users know from R.
#include "common/conversion.h"

#include "common/failure.h"
#include "common/matrix_checks.h"

#include <complex>
#include <cstring>

namespace quorel {

namespace {

bool coercible(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      return true;
    default:
      return false;
  }
}

const char* incompatible(SEXPTYPE target) {
  switch (target) {
    case REALSXP: return "not compatible with REALSXP";
    case INTSXP: return "not compatible with INTSXP";
    case LGLSXP: return "not compatible with LGLSXP";
    default: return "not compatible with CPLXSXP";
  }
}

// The vector x as type target, coerced by R when needed; held by the
// returned handle.
Rcpp::RObject coerced(SEXP x, SEXPTYPE target) {
  if (!coercible(x)) fail(incompatible(target));
  if (TYPEOF(x) == target) return Rcpp::RObject(x);
  return Rcpp::RObject(protect_r([&] { return Rf_coerceVector(x, target); }));
}

SEXP scalar(SEXP x, SEXPTYPE target, Rcpp::RObject& hold) {
  if (Rf_xlength(x) != 1) fail("expecting a single value");
  hold = coerced(x, target);
  return hold;
}

void matrix_extents(SEXP x, long long& rows, long long& cols) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (Rf_isNull(dim) || Rf_xlength(dim) != 2) fail("not a matrix");
  rows = INTEGER(dim)[0];
  cols = INTEGER(dim)[1];
}

template <class eT>
eT* data_of(SEXP x);
template <>
double* data_of<double>(SEXP x) { return REAL(x); }
template <>
int* data_of<int>(SEXP x) { return INTEGER(x); }
template <>
std::complex<double>* data_of<std::complex<double>>(SEXP x) {
  return reinterpret_cast<std::complex<double>*>(COMPLEX(x));
}

template <class eT>
arma::Mat<eT> matrix_of(SEXP x, SEXPTYPE target) {
  long long rows, cols;
  matrix_extents(x, rows, cols);
  check_mat_size(rows, cols);
  if (!coercible(x)) fail(incompatible(target));
  arma::Mat<eT> out(rows, cols);
  Rcpp::RObject values = coerced(x, target);
  if (out.n_elem > 0) std::memcpy(out.memptr(), data_of<eT>(values), sizeof(eT) * out.n_elem);
  return out;
}

template <class V>
V vector_of(SEXP x, SEXPTYPE target) {
  typedef typename V::elem_type eT;
  Rcpp::RObject values = coerced(x, target);
  V out(Rf_xlength(values));
  if (out.n_elem > 0) std::memcpy(out.memptr(), data_of<eT>(values), sizeof(eT) * out.n_elem);
  return out;
}

}  // namespace

Rcpp::List as_list(SEXP x) {
  if (TYPEOF(x) == VECSXP) return Rcpp::List(x);
  // The value is bound to a variable rather than spliced into the call, so
  // that a symbol or a call given as an argument is converted, never
  // evaluated.
  Rcpp::Shield<SEXP> env(protect_r([&] { return R_NewEnv(R_BaseEnv, FALSE, 0); }));
  const SEXP name = Rf_install("x");
  protect_r([&] {
    Rf_defineVar(name, x, env);
    return R_NilValue;
  });
  Rcpp::Shield<SEXP> call(protect_r([&] { return Rf_lang2(Rf_install("as.list"), name); }));
  SEXP value;
  try {
    value = Rcpp::Rcpp_eval(call, env);
  } catch (const Rcpp::eval_error&) {
    fail("could not convert using R function : as.list");
  }
  return Rcpp::List(value);
}

double as_double(SEXP x) {
  Rcpp::RObject hold;
  return REAL(scalar(x, REALSXP, hold))[0];
}

int as_int(SEXP x) {
  Rcpp::RObject hold;
  return INTEGER(scalar(x, INTSXP, hold))[0];
}

bool as_bool(SEXP x) {
  Rcpp::RObject hold;
  return LOGICAL(scalar(x, LGLSXP, hold))[0] != 0;
}

arma::mat as_mat(SEXP x) { return matrix_of<double>(x, REALSXP); }
arma::Mat<int> as_int_mat(SEXP x) { return matrix_of<int>(x, INTSXP); }
arma::cx_mat as_cx_mat(SEXP x) { return matrix_of<std::complex<double>>(x, CPLXSXP); }

arma::vec as_vec(SEXP x) { return vector_of<arma::vec>(x, REALSXP); }
arma::Col<int> as_int_vec(SEXP x) { return vector_of<arma::Col<int>>(x, INTSXP); }
arma::rowvec as_rowvec(SEXP x) { return vector_of<arma::rowvec>(x, REALSXP); }
arma::cx_vec as_cx_vec(SEXP x) { return vector_of<arma::cx_vec>(x, CPLXSXP); }

Rcpp::RObject as_double_storage(SEXP x) { return coerced(x, REALSXP); }

}  // namespace quorel
