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

// R elements by region: an ALTREP vector (a compact sequence, say) is read
// through its own methods, which may allocate or raise, so they run under
// unwind protection and the vector is never expanded in R's memory.
R_xlen_t get_region(SEXP x, R_xlen_t n, double* buf) { return REAL_GET_REGION(x, 0, n, buf); }
R_xlen_t get_region(SEXP x, R_xlen_t n, int* buf) { return INTEGER_GET_REGION(x, 0, n, buf); }
R_xlen_t get_region(SEXP x, R_xlen_t n, std::complex<double>* buf) {
  return COMPLEX_GET_REGION(x, 0, n, reinterpret_cast<Rcomplex*>(buf));
}
const void* plain_data(SEXP x, double*) { return REAL(x); }
const void* plain_data(SEXP x, int*) { return INTEGER(x); }
const void* plain_data(SEXP x, std::complex<double>*) { return COMPLEX(x); }

// Copies the n elements of x (already of the element type of out) into out.
template <class eT>
void copy_elements(SEXP x, eT* out, R_xlen_t n) {
  if (n == 0) return;
  if (ALTREP(x)) {
    protect_r([&] {
      get_region(x, n, out);
      return R_NilValue;
    });
  } else {
    std::memcpy(out, plain_data(x, out), sizeof(eT) * n);
  }
}

// Element k of an integer vector that may be ALTREP (a "dim" of 1:2, say).
int int_element(SEXP x, R_xlen_t k) {
  if (!ALTREP(x)) return INTEGER(x)[k];
  int value = 0;
  protect_r([&] {
    value = INTEGER_ELT(x, k);
    return R_NilValue;
  });
  return value;
}

void matrix_extents(SEXP x, long long& rows, long long& cols) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (Rf_isNull(dim) || Rf_xlength(dim) != 2) fail("not a matrix");
  rows = int_element(dim, 0);
  cols = int_element(dim, 1);
}

// The matrix library counts elements in 32-bit words: a longer R vector
// cannot be held, and is refused before any of it is read.
void check_vector_length(R_xlen_t n) {
  if (static_cast<unsigned long long>(n) > 0xFFFFFFFFull)
    fail_matrix("Mat::init(): requested size is too large");
}

template <class eT>
arma::Mat<eT> matrix_of(SEXP x, SEXPTYPE target) {
  long long rows, cols;
  matrix_extents(x, rows, cols);
  check_mat_size(rows, cols);
  if (!coercible(x)) fail(incompatible(target));
  arma::Mat<eT> out(rows, cols);
  Rcpp::RObject values = coerced(x, target);
  copy_elements(values, out.memptr(), out.n_elem);
  return out;
}

template <class V>
V vector_of(SEXP x, SEXPTYPE target) {
  const R_xlen_t n = Rf_xlength(x);
  check_vector_length(n);
  Rcpp::RObject values = coerced(x, target);
  V out(n);
  copy_elements(values, out.memptr(), n);
  return out;
}

struct as_list_call {
  SEXP call, env;
};

SEXP evaluate_as_list(void* data) {
  const as_list_call* c = static_cast<const as_list_call*>(data);
  return Rf_eval(c->call, c->env);
}

// Any R error inside as.list, whatever its condition holds, is the refusal;
// its message is never read.
SEXP refuse_as_list(SEXP, void*) { return R_UnboundValue; }

}  // namespace

Rcpp::List as_list(SEXP x) {
  if (TYPEOF(x) == VECSXP) return Rcpp::List(x);
  // The value is bound to a variable rather than spliced into the call, so
  // that a symbol or a call given as an argument is converted, never
  // evaluated. The call is evaluated where R code would evaluate it, so
  // as.list methods of the user's session are found.
  Rcpp::Shield<SEXP> env(protect_r([&] { return R_NewEnv(R_GlobalEnv, FALSE, 0); }));
  const SEXP name = protect_r([] { return Rf_install("x"); });
  protect_r([&] {
    Rf_defineVar(name, x, env);
    return R_NilValue;
  });
  Rcpp::Shield<SEXP> call(protect_r([&] { return Rf_lang2(Rf_install("as.list"), name); }));
  // Errors are caught by R itself; anything else that unwinds (an
  // interrupt) goes through the unwind protection.
  as_list_call data{call, env};
  SEXP value = protect_r([&] { return R_tryCatchError(evaluate_as_list, &data, refuse_as_list, nullptr); });
  // A method that returns something other than a list has not converted it.
  if (value == R_UnboundValue || TYPEOF(value) != VECSXP) fail("could not convert using R function : as.list");
  return Rcpp::List(value);
}

namespace {

// Element 0 of a length-1 vector of the scalar's type.
template <class eT>
eT first_of(SEXP x) {
  eT value;
  copy_elements(x, &value, 1);
  return value;
}
int first_logical(SEXP x) {
  if (!ALTREP(x)) return LOGICAL(x)[0];
  int value = 0;
  protect_r([&] {
    value = LOGICAL_ELT(x, 0);
    return R_NilValue;
  });
  return value;
}

}  // namespace

double as_double(SEXP x) {
  Rcpp::RObject hold;
  return first_of<double>(scalar(x, REALSXP, hold));
}

int as_int(SEXP x) {
  Rcpp::RObject hold;
  return first_of<int>(scalar(x, INTSXP, hold));
}

bool as_bool(SEXP x) {
  Rcpp::RObject hold;
  return first_logical(scalar(x, LGLSXP, hold)) != 0;
}

arma::mat as_mat(SEXP x) { return matrix_of<double>(x, REALSXP); }
arma::Mat<int> as_int_mat(SEXP x) { return matrix_of<int>(x, INTSXP); }
arma::cx_mat as_cx_mat(SEXP x) { return matrix_of<std::complex<double>>(x, CPLXSXP); }

arma::vec as_vec(SEXP x) { return vector_of<arma::vec>(x, REALSXP); }
arma::Col<int> as_int_vec(SEXP x) { return vector_of<arma::Col<int>>(x, INTSXP); }
arma::rowvec as_rowvec(SEXP x) { return vector_of<arma::rowvec>(x, REALSXP); }
arma::cx_vec as_cx_vec(SEXP x) { return vector_of<arma::cx_vec>(x, CPLXSXP); }

Rcpp::RObject as_double_storage(SEXP x) {
  check_vector_length(Rf_xlength(x));
  Rcpp::RObject values = coerced(x, REALSXP);
  // An ALTREP vector is expanded here, once, where a failure to allocate
  // is an R error under unwind protection; REAL() is safe afterwards.
  if (ALTREP(values)) protect_r([&] {
      REAL(values);
      return R_NilValue;
    });
  return values;
}

}  // namespace quorel
