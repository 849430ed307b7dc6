// quorel: one subject's inputs to the per-subject loops of the path
// statistics (dur_loop, trans_loop), read from their parallel lists.
#ifndef QUOREL_PATH_STATISTICS_SUBJECT_INPUTS_H
#define QUOREL_PATH_STATISTICS_SUBJECT_INPUTS_H

#include <RcppArmadillo.h>

namespace quorel {

// Arguments 1 to 6 of the loops, converted to lists in that order; the
// subject count is the length of the list of records.
struct subject_lists {
  subject_lists(SEXP forwardback, SEXP lengths, SEXP records, SEXP codes, SEXP emissions,
                SEXP exact_index);
  R_xlen_t n_subjects() const { return records.size(); }
  // Subject k's exact index, or NULL.
  SEXP exact_index_of(R_xlen_t k) const;

  Rcpp::List forwardback, lengths, records, codes, emissions, exact_index;
};

struct subject_inputs {
  arma::mat emission;
  Rcpp::List record;
  arma::vec lengths;
  arma::Col<int> codes;
  arma::mat logalpha, logbeta;
  arma::mat rate;  // read only when asked for
  double LL;
};

// Subject k's pieces, converted in the loops' order: emission matrix,
// record, interval lengths, codes, forward-backward result with its
// "logalpha" and "logbeta", the record's "rate" (with_rate only), "LL".
subject_inputs read_subject(const subject_lists& lists, R_xlen_t k, bool with_rate);

}  // namespace quorel

#endif
