// quorel: list element access.
#include "common/list_access.h"

#include "common/failure.h"

#include <algorithm>
#include <cstring>

namespace quorel {

namespace {

// Returns the lowest matching index, so for names a, b, a the key "a" gives 0, and -1 means no
// match. STRING_ELT may allocate on ALTREP names, so the caller must then supply the unwind
// protection.
R_xlen_t position_of(SEXP names, R_xlen_t n, const char* key) {
  for (R_xlen_t k = 0; k < n; ++k) {
    if (std::strcmp(CHAR(STRING_ELT(names, k)), key) == 0) return k;
  }
  return -1;
}

}  // namespace

SEXP element(SEXP list, const char* key) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) == STRSXP) {
    // Bounded by the shorter length, so a match is always a valid position in the list too.
    const R_xlen_t n = std::min(Rf_xlength(list), Rf_xlength(names));
    R_xlen_t k;
    if (ALTREP(names)) {
      // The names of an ALTREP string vector are made on demand, which
      // allocates: under unwind protection.
      protect_r([&] {
        k = position_of(names, n, key);
        return R_NilValue;
      });
    } else {
      k = position_of(names, n, key);
    }
    if (k >= 0) return VECTOR_ELT(list, k);
  }
  fail("index out of bounds");
}

SEXP find_element(SEXP list, const char* key) {
  // VECTOR_ELT below needs a generic list, so any other type, NULL included, leaves here.
  if (TYPEOF(list) != VECSXP) return nullptr;
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP || ALTREP(names)) return nullptr;
  const R_xlen_t k = position_of(names, std::min(Rf_xlength(list), Rf_xlength(names)), key);
  return k >= 0 ? VECTOR_ELT(list, k) : nullptr;
}

SEXP element_at(SEXP list, R_xlen_t k, const char* what) {
  const R_xlen_t n = Rf_xlength(list);
  // Positions count from 0 but the message counts from 1: k = 2 on a two-element list reports
  // element 3 missing.
  if (k < 0 || k >= n) {
    fail_format("element %lld of %s is missing: the list has %lld element%s",
                static_cast<long long>(k) + 1, what, static_cast<long long>(n), n == 1 ? "" : "s");
  }
  return VECTOR_ELT(list, k);
}

}  // namespace quorel
