// quorel: the transition matrices of one call of trans_probs_all, shared
// across subjects and intervals: a record converted once however many
// subjects hold it, and P(t) computed once per distinct length of a record.
#ifndef QUOREL_RATE_KERNELS_SHARED_TRANSITIONS_H
#define QUOREL_RATE_KERNELS_SHARED_TRANSITIONS_H

#include <RcppArmadillo.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "common/frame.h"

namespace quorel {

// Position of the exact-entry element of a list of m matrices, and Q0: the
// rate matrix q0 with its diagonal zeroed in place. The rate matrix is
// checked before the index, as the list is built.
R_xlen_t exact_entry_position(arma::mat& q0, R_xlen_t m, int exact_index);

class shared_transitions {
public:
  // The subject's list, or an empty handle when the record must take the
  // plain path: it is not an R list in its own right, or one of its five
  // elements would need coercion or could make a product fail. Only the
  // last check can fail, at the exact index, as on the plain path.
  bool subject_list(SEXP record, const arma::vec& times, int exact_index, interrupt_poll& poll,
                    Rcpp::List& out);

private:
  struct pieces {
    arma::cx_mat u, v;
    arma::cx_vec lambda;
    arma::mat q;
    bool replicate;
    std::unordered_map<uint64_t, arma::mat> by_length;
  };
  const arma::mat& at_length(pieces& p, double t);
  // Every record seen, nullptr for those that failed the check. Keys are
  // elements of the call's argument list, alive for the whole call.
  std::unordered_map<SEXP, std::unique_ptr<pieces>> records_;
};

}  // namespace quorel

#endif
