// quorel: the exact-entry rates of a state, shared by every exact-entry
// form of the path statistics.
#ifndef QUOREL_PATH_STATISTICS_EXACT_ENTRY_RATES_H
#define QUOREL_PATH_STATISTICS_EXACT_ENTRY_RATES_H

#include "common/frame.h"

namespace quorel {

// The rates into state a (0-based): an n x n matrix, n = rows of q, zero
// except column a, which is column a of q with its diagonal entry. A moment
// matrix times it is the density of the entry into a at the interval's end.
// a must lie below q's columns and below n.
template <class M>
M exact_entry_rates(const M& q, long long a) {
  const long long n = q.n_rows;
  check_col(a, q.n_cols);
  check_col(a, n);
  check_mat_size(n, n);
  M z(n, n, arma::fill::zeros);
  z.col(a) = q.col(a);
  return z;
}

}  // namespace quorel

#endif
