// quorel: reading R values in place. ALTREP values (compact sequences and
// the like) would be materialised by REAL(), which can raise an R error, so
// they take the converting path, which copies them as before.
#include "common/read_in_place.h"

#include "common/frame.h"

#include <climits>

namespace quorel {

namespace {

bool plain_vector(SEXP x, SEXPTYPE type) {
  return TYPEOF(x) == type && !ALTREP(x) && Rf_xlength(x) <= INT_MAX;
}

}  // namespace

bool stored_as_double_matrix(SEXP x) {
  if (!plain_vector(x, REALSXP)) return false;
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  return TYPEOF(dim) == INTSXP && Rf_xlength(dim) == 2 && readable_in_place(dim);
}

arma::mat read_mat(SEXP x) {
  if (!stored_as_double_matrix(x)) return as_mat(x);
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  const long long rows = INTEGER_RO(dim)[0], cols = INTEGER_RO(dim)[1];
  check_mat_size(rows, cols);
  return arma::mat(REAL(x), rows, cols, false, true);
}

arma::Col<int> read_int_vec(SEXP x) {
  if (!plain_vector(x, INTSXP)) return as_int_vec(x);
  return arma::Col<int>(INTEGER(x), Rf_xlength(x), false, true);
}

arma::rowvec read_rowvec(SEXP x) {
  if (!plain_vector(x, REALSXP)) return as_rowvec(x);
  return arma::rowvec(REAL(x), Rf_xlength(x), false, true);
}

}  // namespace quorel
