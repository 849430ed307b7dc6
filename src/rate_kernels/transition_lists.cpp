// quorel: each subject's list of interval transition matrices. The interval
// that ends where the subject entered a state at exactly the observation
// time holds P(t) Q0 instead, Q0 being Q with its diagonal zeroed: the
// density of a jump into each state at the end of the interval.
#include "common/frame.h"
#include "rate_kernels/rate_kernels.h"
#include "rate_kernels/shared_transitions.h"

Rcpp::List trans_prob(Rcpp::List eigen, Rcpp::NumericVector times, int exact_index) {
  const R_xlen_t m = times.size();
  Rcpp::List out = quorel::unnamed_list(m);
  quorel::interrupt_poll poll;
  for (R_xlen_t k = 0; k < m; ++k) {
    poll.tick();
    out[k] = quorel::numeric_matrix_result(mat_exp_eigen_cpp2(Rcpp::List(eigen), times[k]));
  }

  // 1 and below (NA included) mean no exact entry: no interval ends at the
  // first observation.
  if (exact_index > 1) {
    arma::mat q0 = quorel::as_mat(quorel::element(eigen, "rate"));
    const R_xlen_t k = quorel::exact_entry_position(q0, m, exact_index);
    const arma::mat p = quorel::as_mat(out[k]);
    out[k] = quorel::numeric_matrix_result(quorel::mul(p, q0));
  }
  return out;
}

extern "C" SEXP trans_probs_all(SEXP records, SEXP interval_lengths, SEXP exact_indices) {
  return quorel::entry([&] {
    Rcpp::List eigens = quorel::as_list(records);
    Rcpp::List lengths = quorel::as_list(interval_lengths);
    Rcpp::List exact = quorel::as_list(exact_indices);
    const R_xlen_t n = lengths.size();
    Rcpp::List out = quorel::unnamed_list(n);
    // Records that pass the shared computation's check are converted once
    // and each distinct length computed once; the others take trans_prob.
    quorel::shared_transitions shared;
    quorel::interrupt_poll poll;
    for (R_xlen_t i = 0; i < n; ++i) {
      poll.tick();
      const arma::vec times = quorel::as_vec(lengths[i]);
      SEXP e = quorel::element_at(exact, i, "argument 3");
      const int exact_index = quorel::is_null(e) ? 0 : quorel::as_int(e);
      SEXP given = quorel::element_at(eigens, i, "argument 1");
      Rcpp::List eigen = quorel::as_list(given);
      Rcpp::List subject;
      if (!shared.subject_list(given, times, exact_index, poll, subject))
        subject = trans_prob(eigen, Rcpp::NumericVector(quorel::numeric_vector_result(times)), exact_index);
      out[i] = subject;
    }
    return static_cast<SEXP>(out);
  });
}
