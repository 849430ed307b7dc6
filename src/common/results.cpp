// quorel: result construction. Allocation runs under unwind protection so
// that an R error (exhausted memory) unwinds the C++ frames properly.
#include "common/results.h"

#include "common/failure.h"

#include <climits>
#include <cstring>

namespace quorel {

namespace {

// Copies bytes from data into a new R vector of n elements and gives it the extents as "dim". R
// and the matrix library both store columns first, so one block copy keeps every element in place.
// type must be REALSXP or CPLXSXP, and n must equal the product of the extents, or R refuses the
// "dim". data may be null when bytes is 0.
SEXP with_dim(SEXPTYPE type, const void* data, size_t bytes, R_xlen_t n,
              std::initializer_list<arma::uword> extents) {
  // R's dimensions are ints: a longer extent cannot be given to R.
  for (arma::uword e : extents)
    if (e > static_cast<arma::uword>(INT_MAX)) fail_matrix("Mat::init(): requested size is too large");
  return protect_r([&] {
    // Allocating dim can run the garbage collector, so out must be protected first. The result
    // leaves unprotected, so the caller has to protect it before allocating again.
    SEXP out = PROTECT(Rf_allocVector(type, n));
    if (bytes > 0) std::memcpy(type == REALSXP ? static_cast<void*>(REAL(out)) : static_cast<void*>(COMPLEX(out)), data, bytes);
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, extents.size()));
    int k = 0;
    for (arma::uword e : extents) INTEGER(dim)[k++] = static_cast<int>(e);
    Rf_setAttrib(out, R_DimSymbol, dim);
    UNPROTECT(2);
    return out;
  });
}

}  // namespace

SEXP numeric_matrix_result(const arma::mat& m) {
  return with_dim(REALSXP, m.memptr(), sizeof(double) * m.n_elem, m.n_elem,
                  {m.n_rows, m.n_cols});
}

SEXP complex_matrix_result(const arma::cx_mat& m) {
  return with_dim(CPLXSXP, m.memptr(), sizeof(Rcomplex) * m.n_elem, m.n_elem,
                  {m.n_rows, m.n_cols});
}

SEXP complex_column_result(const arma::cx_vec& v) {
  return with_dim(CPLXSXP, v.memptr(), sizeof(Rcomplex) * v.n_elem, v.n_elem,
                  {v.n_elem, 1});
}

SEXP numeric_array_result(const arma::cube& c) {
  // A 3 x 4 x 0 cube therefore comes back as 0 x 0 x 0, not with its own extents.
  if (c.n_elem == 0) return with_dim(REALSXP, nullptr, 0, 0, {0, 0, 0});
  return with_dim(REALSXP, c.memptr(), sizeof(double) * c.n_elem, c.n_elem,
                  {c.n_rows, c.n_cols, c.n_slices});
}

SEXP numeric_vector_result(const arma::vec& v) {
  return protect_r([&] {
    // Nothing allocates between here and the return, so out needs no PROTECT.
    SEXP out = Rf_allocVector(REALSXP, v.n_elem);
    if (v.n_elem > 0) std::memcpy(REAL(out), v.memptr(), sizeof(double) * v.n_elem);
    return out;
  });
}

SEXP numeric_scalar_result(double x) {
  return protect_r([&] { return Rf_ScalarReal(x); });
}

SEXP logical_scalar_result(bool x) {
  return protect_r([&] { return Rf_ScalarLogical(x ? TRUE : FALSE); });
}

Rcpp::List unnamed_list(R_xlen_t n) {
  // The Rcpp::List handle protects the new list from here on.
  return Rcpp::List(protect_r([&] { return Rf_allocVector(VECSXP, n); }));
}

Rcpp::List named_list(std::initializer_list<const char*> names) {
  return Rcpp::List(protect_r([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, names.size()));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, names.size()));
    R_xlen_t k = 0;
    // Rf_mkChar allocates for a string R has not cached, which is why both out and nm stay
    // protected through the loop.
    for (const char* name : names) SET_STRING_ELT(nm, k++, Rf_mkChar(name));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
  }));
}

}  // namespace quorel
