// quorel: the strict check that lets a loop call take the shared
// computation: every input is already of the R type its conversion would
// produce, sizes agree, codes and indices are in range and the values that
// enter the sums are finite, so the plain loops could neither fail nor warn.
#include "path_statistics/all_states_moments.h"

#include "common/frame.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace quorel {

namespace {

// A matrix of exactly this R type, with a two-extent "dim".
bool matrix_of_type(SEXP x, SEXPTYPE type, long long& rows, long long& cols) {
  if (x == nullptr || TYPEOF(x) != type || !readable_in_place(x)) return false;
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (TYPEOF(dim) != INTSXP || Rf_xlength(dim) != 2 || !readable_in_place(dim)) return false;
  rows = INTEGER_RO(dim)[0];
  cols = INTEGER_RO(dim)[1];
  return rows >= 0 && cols >= 0 && Rf_xlength(x) == rows * cols;
}

bool square_of_type(SEXP x, SEXPTYPE type, long long n) {
  long long rows, cols;
  return matrix_of_type(x, type, rows, cols) && rows == n && cols == n;
}

// A double that converts to an int silently and exactly.
bool whole_int(double x) {
  return std::isfinite(x) && x == std::trunc(x) && x > INT_MIN && x <= INT_MAX;
}

// An integer scalar given as an int (not NA) or a whole double.
bool int_scalar(SEXP x, long long& value) {
  if (Rf_xlength(x) != 1 || !readable_in_place(x)) return false;
  if (TYPEOF(x) == INTSXP) {
    value = INTEGER_RO(x)[0];
    return value != NA_INTEGER;
  }
  if (TYPEOF(x) == REALSXP && whole_int(REAL_RO(x)[0])) {
    value = static_cast<long long>(REAL_RO(x)[0]);
    return true;
  }
  return false;
}

bool finite_complex(const Rcomplex* z, R_xlen_t n) {
  for (R_xlen_t k = 0; k < n; ++k)
    if (!std::isfinite(z[k].r) || !std::isfinite(z[k].i)) return false;
  return true;
}

bool finite_real(const double* x, R_xlen_t n) {
  for (R_xlen_t k = 0; k < n; ++k)
    if (!std::isfinite(x[k])) return false;
  return true;
}

// Neither NaN nor +Inf: a log-probability of minus infinity is an
// impossible state and enters the sums as 0.
bool usable(double x) { return !std::isnan(x) && x != R_PosInf; }

// A record all of whose five elements convert silently to what the
// kernels read, for n states, with finite eigenvalues and rates.
bool read_record(SEXP rec, long long n, loop_record& out) {
  if (TYPEOF(rec) != VECSXP) return false;
  SEXP u = find_element(rec, "vectors"), v = find_element(rec, "invvectors"), values = find_element(rec, "values");
  SEXP rate = find_element(rec, "rate"), replicate = find_element(rec, "replicate");
  if (!square_of_type(u, CPLXSXP, n) || !square_of_type(v, CPLXSXP, n)) return false;
  if (values == nullptr || TYPEOF(values) != CPLXSXP || Rf_xlength(values) != n ||
      !readable_in_place(values))
    return false;
  if (!square_of_type(rate, REALSXP, n)) return false;
  if (replicate == nullptr || Rf_xlength(replicate) != 1 || !readable_in_place(replicate)) return false;
  const SEXPTYPE rt = TYPEOF(replicate);
  if (rt != LGLSXP && rt != INTSXP && rt != REALSXP) return false;
  if (!finite_complex(COMPLEX_RO(values), n) || !finite_real(REAL_RO(rate), n * n)) return false;
  if (!finite_complex(COMPLEX_RO(u), n * n) || !finite_complex(COMPLEX_RO(v), n * n)) return false;

  out.list = Rcpp::List(rec);
  const arma::cx_mat uu = as_cx_mat(u);
  out.v = as_cx_mat(v);
  out.ut = uu.st();
  out.vt = out.v.st();
  out.values = as_cx_vec(values);
  out.rate = as_mat(rate);
  out.rate_t = out.rate.t();
  if (rt == REALSXP) {
    const double r = REAL_RO(replicate)[0];
    out.replicate = std::isnan(r) || r != 0;
  } else {
    out.replicate = (rt == LGLSXP ? LOGICAL_RO(replicate)[0] : INTEGER_RO(replicate)[0]) != 0;
  }
  return true;
}

// Codes that convert silently to ints, with those at positions 1 .. T-1
// naming a column of an emission matrix with n_symbols columns.
bool read_codes(SEXP x, long long n_symbols, std::vector<int>& codes) {
  const R_xlen_t T = Rf_xlength(x);
  if (T > INT_MAX) return false;
  codes.resize(T);
  if (TYPEOF(x) == INTSXP && !readable_in_place(x)) {
    // Codes such as 1:T are compact sequences: the frame reads them (an int
    // vector needs no coercion, so nothing can warn).
    const arma::Col<int> read = as_int_vec(x);
    std::copy(read.begin(), read.end(), codes.begin());
  } else if (!readable_in_place(x)) {
    return false;
  } else if (TYPEOF(x) == INTSXP) {
    if (T > 0) std::memcpy(codes.data(), INTEGER_RO(x), sizeof(int) * T);
  } else if (TYPEOF(x) == REALSXP) {
    for (R_xlen_t k = 0; k < T; ++k) {
      if (!whole_int(REAL_RO(x)[k])) return false;
      codes[k] = static_cast<int>(REAL_RO(x)[k]);
    }
  } else {
    return false;
  }
  for (R_xlen_t k = 1; k < T; ++k)
    if (codes[k] < 1 || codes[k] > n_symbols) return false;
  return true;
}

bool read_subject_inputs(const subject_lists& lists, R_xlen_t k, long long n, loop_subject& s) {
  SEXP fb = VECTOR_ELT(lists.forwardback, k);
  SEXP lengths = VECTOR_ELT(lists.lengths, k);
  SEXP codes = VECTOR_ELT(lists.codes, k);
  SEXP emission = VECTOR_ELT(lists.emissions, k);
  SEXP exact = VECTOR_ELT(lists.exact_index, k);
  if (TYPEOF(fb) != VECSXP) return false;

  long long e_rows, e_cols;
  if (!matrix_of_type(emission, REALSXP, e_rows, e_cols) || e_rows != n) return false;
  if (TYPEOF(lengths) != REALSXP || !readable_in_place(lengths)) return false;
  const long long m = Rf_xlength(lengths);
  if (m > INT_MAX || !finite_real(REAL_RO(lengths), m)) return false;
  if (!read_codes(codes, e_cols, s.codes)) return false;
  const long long T = s.codes.size();
  if (T < 1 || m < T - 1) return false;

  SEXP la = find_element(fb, "logalpha"), lb = find_element(fb, "logbeta"), ll = find_element(fb, "LL");
  long long la_rows, la_cols, lb_rows, lb_cols;
  if (!matrix_of_type(la, REALSXP, la_rows, la_cols)) return false;
  if (!matrix_of_type(lb, REALSXP, lb_rows, lb_cols)) return false;
  if (ll == nullptr || TYPEOF(ll) != REALSXP || Rf_xlength(ll) != 1 || !readable_in_place(ll) ||
      !std::isfinite(REAL_RO(ll)[0]))
    return false;
  if (T >= 2 && (la_rows < T - 1 || lb_rows < T || la_cols < n || lb_cols < n)) return false;

  s.n_obs = T;
  s.lengths = REAL_RO(lengths);
  s.logalpha = REAL_RO(la);
  s.logalpha_rows = la_rows;
  s.logbeta = REAL_RO(lb);
  s.logbeta_rows = lb_rows;
  s.emission = REAL_RO(emission);
  s.LL = REAL_RO(ll)[0];
  for (long long t = 0; t + 1 < T; ++t) {
    const double* column = s.emission + (s.codes[t + 1] - 1) * n;
    for (long long i = 0; i < n; ++i) {
      if (!usable(s.logalpha[t + i * la_rows]) || !usable(s.logbeta[t + 1 + i * lb_rows])) return false;
      if (!usable(column[i])) return false;
    }
  }

  s.exact_interval = -1;
  if (!Rf_isNull(exact)) {
    long long e;
    if (!int_scalar(exact, e) || e < 2 || e > m + 1) return false;
    s.exact_interval = e - 2;
  }
  return true;
}

}  // namespace

bool loop_inputs_checked(const subject_lists& lists, int n_states, bool fewer_states,
                         SEXP exact_state, loop_cohort& cohort) {
  const R_xlen_t N = lists.n_subjects();
  if (n_states < 1 || N < 1) return false;
  SEXP first_values = find_element(VECTOR_ELT(lists.records, 0), "values");
  if (first_values == nullptr) return false;
  const long long n = Rf_xlength(first_values);
  if (n_states > n || (n_states < n && !fewer_states)) return false;
  for (const Rcpp::List* l : {&lists.forwardback, &lists.lengths, &lists.codes, &lists.emissions,
                              &lists.exact_index})
    if (Rf_xlength(*l) < N) return false;

  cohort.n = n;
  cohort.n_states = n_states;
  cohort.exact_state = -1;
  cohort.records.clear();
  cohort.subjects.assign(N, loop_subject());
  std::unordered_map<SEXP, long long> seen;
  bool any_exact = false;
  interrupt_poll poll;
  for (R_xlen_t k = 0; k < N; ++k) {
    SEXP rec = VECTOR_ELT(lists.records, k);
    auto found = seen.find(rec);
    if (found == seen.end()) {
      loop_record r;
      if (!read_record(rec, n, r)) return false;
      found = seen.emplace(rec, cohort.records.size()).first;
      cohort.records.push_back(std::move(r));
    }
    loop_subject& s = cohort.subjects[k];
    if (!read_subject_inputs(lists, k, n, s)) return false;
    s.record = found->second;
    any_exact = any_exact || s.exact_interval >= 0;
    poll.tick(static_cast<double>(n) * s.n_obs);
  }
  if (any_exact) {
    long long a;
    if (!int_scalar(exact_state, a) || a < 1 || a > n) return false;
    cohort.exact_state = a - 1;
  }
  return true;
}

bool pairs_checked(const arma::Mat<int>& pairs, long long n_states) {
  if (pairs.n_cols < 2) return false;
  for (arma::uword p = 0; p < pairs.n_rows; ++p)
    for (int c = 0; c < 2; ++c)
      if (pairs(p, c) < 1 || pairs(p, c) > n_states) return false;
  return true;
}

}  // namespace quorel
