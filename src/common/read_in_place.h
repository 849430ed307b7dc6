// quorel: numeric matrices and vectors that a call only reads, used where R
// stores them when R already holds the needed type, and converted as usual
// (with R's coercion and its warnings) otherwise.
#ifndef QUOREL_COMMON_READ_IN_PLACE_H
#define QUOREL_COMMON_READ_IN_PLACE_H

#include <RcppArmadillo.h>

namespace quorel {

// Same checks, failures and values as as_mat, as_int_vec and as_rowvec.
// The result may point into the R value: keep that value alive and never
// write through it.
arma::mat read_mat(SEXP x);
arma::Col<int> read_int_vec(SEXP x);
arma::rowvec read_rowvec(SEXP x);

// True when read_mat(x) needs no conversion: a double matrix in R's memory.
bool stored_as_double_matrix(SEXP x);

}  // namespace quorel

#endif
