// quorel: the argument kinds. Each turns one R value into the value a worker
// takes, refusing what it cannot convert with the kind's fixed message.
#ifndef QUOREL_COMMON_CONVERSION_H
#define QUOREL_COMMON_CONVERSION_H

#include <RcppArmadillo.h>

namespace quorel {

// List argument: a list is used as it is; anything else goes through R's
// as.list (NULL gives an empty list).
Rcpp::List as_list(SEXP x);

// Scalars: length exactly 1, then a type R can coerce.
double as_double(SEXP x);
int as_int(SEXP x);    // truncates toward zero; NaN and out-of-range give NA
bool as_bool(SEXP x);  // true for any non-zero value, NA included

// Matrices: a "dim" of exactly two extents, then a type R can coerce.
arma::mat as_mat(SEXP x);
arma::Mat<int> as_int_mat(SEXP x);
arma::cx_mat as_cx_mat(SEXP x);

// Vectors: every element of any coercible vector, "dim" ignored.
arma::vec as_vec(SEXP x);
arma::Col<int> as_int_vec(SEXP x);
arma::rowvec as_rowvec(SEXP x);
arma::cx_vec as_cx_vec(SEXP x);

// The numeric vector kind without the copy: the argument itself when it is
// stored as doubles, else R's coerced copy, held by the returned handle.
Rcpp::RObject as_double_storage(SEXP x);

// True when x's elements can be read where R keeps them without R having
// to expand or copy anything (a plain vector, or an ALTREP one that is
// already expanded); read them then with REAL_RO and its kin.
inline bool readable_in_place(SEXP x) { return !ALTREP(x) || DATAPTR_OR_NULL(x) != nullptr; }

// Exact index: NULL means no exact entry; anything else is an integer scalar.
inline bool is_null(SEXP x) { return Rf_isNull(x); }

// A 1-based state from R as a 0-based index. NA is the smallest int: it
// stays NA (out of every range) instead of wrapping around.
inline int zero_based(int state) { return state == NA_INTEGER ? NA_INTEGER : state - 1; }

}  // namespace quorel

#endif
