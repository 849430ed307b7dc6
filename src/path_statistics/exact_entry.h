// quorel: pieces shared by the exact-entry forms of the path statistics.
#ifndef QUOREL_PATH_STATISTICS_EXACT_ENTRY_H
#define QUOREL_PATH_STATISTICS_EXACT_ENTRY_H

#include "common/frame.h"

#include <vector>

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

// Element index of a sequence of interval matrices; who names the caller in
// the error for a position outside the sequence.
inline const arma::mat& interval_matrix(const std::vector<arma::mat>& moments, long long index,
                                        const char* who) {
  if (!in_range(index, static_cast<long long>(moments.size())))
    fail_format("%s: no interval matrix %lld among %llu", who, index,
                static_cast<unsigned long long>(moments.size()));
  return moments[index];
}

}  // namespace quorel

#endif
