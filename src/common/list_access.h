// quorel: reading list elements by name and by position.
#ifndef QUOREL_COMMON_LIST_ACCESS_H
#define QUOREL_COMMON_LIST_ACCESS_H

#include <RcppArmadillo.h>

namespace quorel {

// The first element whose name equals key byte for byte; a list without
// names, or without that name, fails with "index out of bounds". Every call
// scans afresh.
SEXP element(SEXP list, const char* key);

// The element that element() would return, or nullptr where element()
// would fail; never fails and never allocates, so a guard can look before
// the plain path reads. A list whose names are ALTREP gives nullptr.
SEXP find_element(SEXP list, const char* key);

// Element k (from 0). A position at or past the end ends the call with an
// error that names the list (for example "argument 2") and its length.
SEXP element_at(SEXP list, R_xlen_t k, const char* what);

}  // namespace quorel

#endif
