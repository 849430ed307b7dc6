// quorel: scaled forward-backward recursions of one subject, kept on the
// natural-log scale. Each pass carries one normalised vector and the log of
// the scale taken out of it; there is deliberately no floor or epsilon, so
// impossible observations show up as -Inf and NaN instead of being hidden.
#include "common/frame.h"
#include "inference/inference.h"
#include "common/read_in_place.h"

#include <cmath>
#include <cstring>

namespace {

using quorel::check_col;
using quorel::check_row;
using quorel::fail_size;

struct passes {
  arma::mat logalpha;
  arma::mat logbeta;
  double ll;
};

// Element k of a subject's transition list as a matrix, read afresh at each
// use: the two passes share nothing but the inputs. A double matrix is read
// where it lies; any other element is converted at each use, so a coercion
// warning comes once per pass, as the recursion is written.
arma::mat transition_at(const Rcpp::List& trans_prob_list, R_xlen_t k) {
  return quorel::read_mat(quorel::element_at(trans_prob_list, k, "the transition list"));
}

// Column index of code o; every code outside 1 .. S fails, NA included.
long long code_column(int o, const arma::mat& emission) {
  const long long c = static_cast<long long>(o) - 1;
  check_col(c, emission.n_cols);
  return c;
}

passes run(const Rcpp::List& trans_prob_list, const arma::mat& emission,
           const arma::Col<int>& codes, const arma::rowvec& initial, quorel::interrupt_poll& poll) {
  const long long n_obs = codes.n_elem;
  const long long k_states = initial.n_elem;
  passes out;
  out.logalpha = quorel::zero_mat(n_obs, k_states);
  out.logbeta = quorel::zero_mat(n_obs, k_states);

  // Forward: row t holds log P(o_0 .. o_t, X_t = k).
  arma::rowvec alpha = initial;
  double ls = 0.0;
  const double step_work = static_cast<double>(k_states) * (k_states + 2);
  for (long long t = 0; t < n_obs; ++t) {
    poll.tick(step_work);
    if (t >= 1) {
      const arma::mat p = transition_at(trans_prob_list, t - 1);
      alpha = quorel::mul(alpha, p);
    }
    const long long c = code_column(codes[t], emission);
    // alpha times diag(column c): the diagonal is the emission's row count.
    if (alpha.n_elem != emission.n_rows)
      fail_size("matrix multiplication", 1, alpha.n_elem, emission.n_rows, emission.n_rows);
    alpha = alpha % emission.col(c).t();
    const double s = arma::accu(alpha);
    alpha = alpha / s;
    ls += std::log(s);
    out.logalpha.row(t) = arma::log(alpha) + ls;
  }
  out.ll = ls;

  // Backward: row t holds log P(o_{t+1} .. o_{T-1} | X_t = k). The row is
  // written from the unnormalised vector with the previous scale, which is
  // the same number as normalising first.
  check_row(n_obs - 1, out.logbeta.n_rows);
  out.logbeta.row(n_obs - 1).zeros();
  arma::vec beta(k_states);
  beta.fill(1.0 / static_cast<double>(k_states));
  double lb = std::log(static_cast<double>(k_states));
  for (long long t = n_obs - 2; t >= 0; --t) {
    poll.tick(step_work);
    const long long c = code_column(codes[t + 1], emission);
    const arma::mat p = transition_at(trans_prob_list, t);
    const arma::mat m = p * arma::diagmat(emission.col(c));
    beta = m * beta;
    out.logbeta.row(t) = arma::log(beta.t()) + lb;
    const double s = arma::accu(beta);
    beta = beta / s;
    lb += std::log(s);
  }
  return out;
}

// A numeric matrix result; call only under unwind protection.
SEXP fresh_matrix(const arma::mat& m) {
  SEXP x = Rf_allocMatrix(REALSXP, static_cast<int>(m.n_rows), static_cast<int>(m.n_cols));
  if (m.n_elem > 0) std::memcpy(REAL(x), m.memptr(), sizeof(double) * m.n_elem);
  return x;
}

// The three results as one list, named as the readers of the record look
// them up, or unnamed as forwardback returns them. Built in one block under
// unwind protection: setting the protection up once per value would cost
// more than the values of a short subject.
Rcpp::List result_list(const passes& r, bool named) {
  return Rcpp::List(quorel::protect_r([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, fresh_matrix(r.logalpha));
    SET_VECTOR_ELT(out, 1, fresh_matrix(r.logbeta));
    SET_VECTOR_ELT(out, 2, Rf_ScalarReal(r.ll));
    if (named) {
      SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
      SET_STRING_ELT(names, 0, Rf_mkChar("logalpha"));
      SET_STRING_ELT(names, 1, Rf_mkChar("logbeta"));
      SET_STRING_ELT(names, 2, Rf_mkChar("LL"));
      Rf_setAttrib(out, R_NamesSymbol, names);
      UNPROTECT(1);
    }
    UNPROTECT(1);
    return out;
  }));
}

}  // namespace

Rcpp::List forwardback_list(Rcpp::List trans_prob_list, arma::mat emission_matrix,
                            arma::Col<int> observation_codes, arma::rowvec initial_distribution) {
  quorel::interrupt_poll poll;
  return result_list(run(trans_prob_list, emission_matrix, observation_codes, initial_distribution, poll), true);
}

extern "C" SEXP forwardback(SEXP trans_prob_list, SEXP emission_matrix, SEXP observation_codes,
                            SEXP initial_distribution) {
  return quorel::entry([&] {
    const Rcpp::List transitions = quorel::as_list(trans_prob_list);
    const arma::mat emission = quorel::read_mat(emission_matrix);
    const arma::Col<int> codes = quorel::read_int_vec(observation_codes);
    const arma::rowvec initial = quorel::read_rowvec(initial_distribution);
    quorel::interrupt_poll poll;
    return static_cast<SEXP>(result_list(run(transitions, emission, codes, initial, poll), false));
  });
}

// Arguments: transition lists, emission matrices, initial distributions,
// codes; the codes decide the subject count.
extern "C" SEXP likelihood_list(SEXP trans_prob_lists, SEXP emission_matrices,
                                SEXP initial_distributions, SEXP observation_codes) {
  return quorel::entry([&] {
    const Rcpp::List transitions = quorel::as_list(trans_prob_lists);
    const Rcpp::List emissions = quorel::as_list(emission_matrices);
    const Rcpp::List initials = quorel::as_list(initial_distributions);
    const Rcpp::List codes = quorel::as_list(observation_codes);
    const R_xlen_t n_subjects = codes.size();
    Rcpp::List out = quorel::unnamed_list(n_subjects);
    quorel::interrupt_poll poll;
    for (R_xlen_t i = 0; i < n_subjects; ++i) {
      poll.tick();
      const Rcpp::List subject_transitions = quorel::as_list(quorel::element_at(transitions, i, "argument 1"));
      const arma::mat emission = quorel::read_mat(quorel::element_at(emissions, i, "argument 2"));
      const arma::Col<int> subject_codes = quorel::read_int_vec(codes[i]);
      const arma::rowvec initial = quorel::read_rowvec(quorel::element_at(initials, i, "argument 3"));
      out[i] = result_list(run(subject_transitions, emission, subject_codes, initial, poll), true);
    }
    return static_cast<SEXP>(out);
  });
}
