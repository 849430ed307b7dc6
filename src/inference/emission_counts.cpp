// quorel: the E-step's expected emission and initial-state counts, from the
// state posteriors exp(logalpha + logbeta - LL) of each subject.
//
// Each observation's posterior row is added to the column of its symbol, in
// one pass over the observations. A column's sum runs over the observations
// in time order in two partial sums, of the even and of the odd positions,
// added at the end: that is how the column sums of the matrix layer
// associate, so the counts are the same numbers as the column sums of the
// posterior with every other symbol's rows set to zero.
#include "common/frame.h"
#include "inference/inference.h"
#include "common/read_in_place.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using quorel::check_count;
using quorel::fail_size;

// One subject's record, read and checked: everything that can fail for the
// subject has been tried once this exists.
struct subject_posterior {
  arma::mat logalpha;
  arma::mat logbeta;
  double ll;
  double at(arma::uword t, arma::uword k) const {
    return std::exp(logalpha.at(t, k) + logbeta.at(t, k) - ll);
  }
};

subject_posterior read_subject(const Rcpp::List& record, const arma::Col<int>& codes, int n_states,
                               int n_symbols) {
  subject_posterior p;
  p.logalpha = quorel::read_mat(quorel::element(record, "logalpha"));
  p.logbeta = quorel::read_mat(quorel::element(record, "logbeta"));
  p.ll = quorel::as_double(quorel::element(record, "LL"));
  quorel::check_same_size(p.logalpha, p.logbeta, "addition");
  const long long n_obs = p.logalpha.n_rows, k_states = p.logalpha.n_cols;
  quorel::check_row(0, n_obs);
  // Code t pairs with posterior row t; any other length would misalign them.
  if (codes.n_elem != n_obs)
    quorel::fail_format("the codes have %u elements but the forward-backward record has %u rows",
                        static_cast<unsigned>(codes.n_elem), static_cast<unsigned>(n_obs));
  check_count(n_states, "n_states");
  check_count(n_symbols, "n_symbols");
  quorel::check_mat_size(n_states, n_symbols);
  // A posterior row must fit a row of the counts, and its column sums a
  // column; the first symbol meets whichever comes first.
  if (n_symbols >= 1 && k_states != n_states) {
    for (long long t = 0; t < n_obs; ++t)
      if (codes[t] != 1) fail_size("copy into submatrix", 1, k_states, 1, n_states);
    fail_size("copy into submatrix", n_states, 1, k_states, 1);
  }
  return p;
}

// Counts of symbols 1 .. n_symbols into counts (k_states x n_symbols,
// column-major). The observations are grouped by code, in time order within
// a code, so the work and the memory beyond the counts follow the number of
// observations, not the number of symbols.
void count_emissions(const subject_posterior& p, const arma::Col<int>& codes, long long n_symbols,
                     double* counts, quorel::interrupt_poll& poll) {
  const arma::uword n_obs = p.logalpha.n_rows, k_states = p.logalpha.n_cols;
  const size_t n = static_cast<size_t>(k_states) * static_cast<size_t>(n_symbols);
  if (n > 0) std::memset(counts, 0, sizeof(double) * n);
  std::vector<arma::uword> counted;
  for (arma::uword t = 0; t < n_obs; ++t)
    if (codes[t] >= 1 && codes[t] <= n_symbols) counted.push_back(t);
  std::stable_sort(counted.begin(), counted.end(),
                   [&](arma::uword a, arma::uword b) { return codes[a] < codes[b]; });
  for (size_t first = 0; first < counted.size();) {
    size_t last = first;
    while (last < counted.size() && codes[counted[last]] == codes[counted[first]]) ++last;
    double* column = counts + static_cast<size_t>(codes[counted[first]] - 1) * k_states;
    for (arma::uword k = 0; k < k_states; ++k) {
      double even = 0.0, odd = 0.0;
      for (size_t x = first; x < last; ++x) {
        const arma::uword t = counted[x];
        (t % 2 == 0 ? even : odd) += p.at(t, k);
      }
      column[k] = even + odd;
    }
    poll.tick(static_cast<double>(last - first) * (1.0 + k_states));
    first = last;
  }
}

// A double R array with these extents, uninitialised; (0, 0, 0) when it has
// no elements.
SEXP allocate_array(long long rows, long long cols, long long slices) {
  const R_xlen_t n = static_cast<R_xlen_t>(rows) * cols * slices;
  if (n == 0) rows = cols = slices = 0;
  return quorel::protect_r([&] {
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 3));
    INTEGER(dim)[0] = static_cast<int>(rows);
    INTEGER(dim)[1] = static_cast<int>(cols);
    INTEGER(dim)[2] = static_cast<int>(slices);
    Rf_setAttrib(out, R_DimSymbol, dim);
    UNPROTECT(2);
    return out;
  });
}

SEXP allocate_matrix(long long rows, long long cols) {
  return quorel::protect_r([&] {
    return Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(cols));
  });
}

}  // namespace

Rcpp::List get_emission_init_states(Rcpp::List forwardback_result, arma::Col<int> observation_codes,
                                    int n_states, int n_symbols) {
  const subject_posterior p = read_subject(forwardback_result, observation_codes, n_states, n_symbols);
  arma::mat emission_states(n_states, n_symbols);
  quorel::interrupt_poll poll;
  count_emissions(p, observation_codes, n_symbols, emission_states.memptr(), poll);
  arma::mat init_states(1, p.logalpha.n_cols);
  for (arma::uword k = 0; k < init_states.n_cols; ++k) init_states(0, k) = p.at(0, k);
  Rcpp::List out = quorel::named_list({"emission_states", "init_states"});
  out[0] = quorel::numeric_matrix_result(emission_states);
  out[1] = quorel::numeric_matrix_result(init_states);
  return out;
}

// Arguments: forward-backward records, codes, n_states, n_symbols,
// n_subjects; both lists are read by position up to n_subjects.
extern "C" SEXP E_step_emission_init_all(SEXP forwardback_results, SEXP observation_codes,
                                         SEXP n_states, SEXP n_symbols, SEXP n_subjects) {
  return quorel::entry([&] {
    const Rcpp::List records = quorel::as_list(forwardback_results);
    const Rcpp::List codes = quorel::as_list(observation_codes);
    const int m = quorel::as_int(n_subjects);
    const int n = quorel::as_int(n_states);
    const int s = quorel::as_int(n_symbols);
    check_count(m, "n_subjects");
    check_count(n, "n_states");
    check_count(s, "n_symbols");
    quorel::check_cube_size(n, s, m);
    quorel::check_mat_size(n, m);

    // Lists shorter than the count make the call fail at the first missing
    // element, after the subjects before it were checked: the results are
    // then never allocated, only each subject's inputs read and checked.
    const bool complete = records.size() >= m && codes.size() >= m;
    Rcpp::RObject emission_array, init_array;
    double* emission_out = nullptr;
    double* init_out = nullptr;
    if (complete) {
      emission_array = allocate_array(n, s, m);
      init_array = allocate_matrix(n, m);
      emission_out = REAL(emission_array);
      init_out = REAL(init_array);
    }
    const long long slices = (static_cast<long long>(n) * s * m == 0) ? 0 : m;
    const size_t slice_size = static_cast<size_t>(n) * static_cast<size_t>(s);

    quorel::interrupt_poll poll;
    for (long long i = 0; i < m; ++i) {
      poll.tick();
      const arma::Col<int> subject_codes = quorel::read_int_vec(quorel::element_at(codes, i, "argument 2"));
      const Rcpp::List record = quorel::as_list(quorel::element_at(records, i, "argument 1"));
      const subject_posterior p = read_subject(record, subject_codes, n, s);
      quorel::check_slice(i, slices);
      const long long k_states = p.logalpha.n_cols;
      if (k_states != n) fail_size("copy into submatrix", n, 1, k_states, 1);
      if (!complete) continue;
      count_emissions(p, subject_codes, s, emission_out + i * slice_size, poll);
      for (long long k = 0; k < k_states; ++k) init_out[i * n + k] = p.at(0, k);
    }

    Rcpp::List out = quorel::named_list({"emission_array", "init_array"});
    if (!complete) return static_cast<SEXP>(out);  // not reached: a missing element has failed
    out[0] = emission_array;
    out[1] = init_array;
    return static_cast<SEXP>(out);
  });
}
