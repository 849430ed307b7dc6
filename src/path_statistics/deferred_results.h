// quorel: checks for results that are allocated only once their first
// piece has shown its size, so that a call bound to fail never allocates
// them.
#ifndef QUOREL_PATH_STATISTICS_DEFERRED_RESULTS_H
#define QUOREL_PATH_STATISTICS_DEFERRED_RESULTS_H

#include "common/frame.h"

namespace quorel {

// The checks of set_slice for slice k of the zero cube rows x cols x
// slices, before that cube exists (a cube without elements has no slices).
template <class M>
void check_slice_fits(const M& x, long long rows, long long cols, long long slices, long long k) {
  const bool empty = rows == 0 || cols == 0 || slices == 0;
  check_slice(k, empty ? 0 : slices);
  if (static_cast<long long>(x.n_rows) != rows || static_cast<long long>(x.n_cols) != cols)
    fail_matrix("Mat::init(): size is fixed and hence cannot be changed");
}

}  // namespace quorel

#endif
