// quorel: the result kinds: fresh R values built from the workers' results.
#ifndef QUOREL_COMMON_RESULTS_H
#define QUOREL_COMMON_RESULTS_H

#include <RcppArmadillo.h>

#include <initializer_list>

namespace quorel {

// Double matrix with "dim" (rows, columns) and no other attribute.
SEXP numeric_matrix_result(const arma::mat& m);
// Complex matrix with "dim" (rows, columns).
SEXP complex_matrix_result(const arma::cx_mat& m);
// Complex vector with "dim" (n, 1).
SEXP complex_column_result(const arma::cx_vec& v);
// Double array with "dim" (rows, columns, slices); (0, 0, 0) without elements.
SEXP numeric_array_result(const arma::cube& c);
// Plain double vector, no attributes.
SEXP numeric_vector_result(const arma::vec& v);
SEXP numeric_scalar_result(double x);
SEXP logical_scalar_result(bool x);

// A list of n elements (all NULL until filled) with no attributes.
Rcpp::List unnamed_list(R_xlen_t n);
// A list whose "names" are these, in order; elements NULL until filled.
Rcpp::List named_list(std::initializer_list<const char*> names);

}  // namespace quorel

#endif
