// quorel: the E-step's expected emission and initial-state counts, from the
// state posteriors exp(logalpha + logbeta - LL) of each subject.
#include "common/frame.h"
#include "inference/inference.h"


namespace {

using quorel::fail;
using quorel::fail_size;
using quorel::check_count;

struct counts {
  arma::mat emission_states;  // n_states x n_symbols
  arma::mat init_states;      // 1 x K
};

counts emission_init(const Rcpp::List& record, const arma::Col<int>& codes, int n_states,
                     int n_symbols) {
  const arma::mat logalpha = quorel::as_mat(quorel::element(record, "logalpha"));
  const arma::mat logbeta = quorel::as_mat(quorel::element(record, "logbeta"));
  const double ll = quorel::as_double(quorel::element(record, "LL"));
  quorel::check_same_size(logalpha, logbeta, "addition");
  const arma::mat post = arma::exp(logalpha + logbeta - ll);

  counts out;
  out.init_states = quorel::row(post, 0);
  // Code t pairs with posterior row t; any other length would misalign them.
  if (codes.n_elem != post.n_rows)
    quorel::fail_format("the codes have %u elements but the forward-backward record has %u rows",
                        static_cast<unsigned>(codes.n_elem), static_cast<unsigned>(post.n_rows));
  check_count(n_states, "n_states");
  check_count(n_symbols, "n_symbols");
  out.emission_states = quorel::zero_mat(n_states, n_symbols);

  const arma::rowvec zero_row(n_states, arma::fill::zeros);
  for (int s = 1; s <= n_symbols; ++s) {
    arma::mat q = post;
    for (arma::uword t = 0; t < q.n_rows; ++t) {
      if (codes[t] == s) continue;
      if (q.n_cols != zero_row.n_cols) fail_size("copy into submatrix", 1, q.n_cols, 1, zero_row.n_cols);
      q.row(t) = zero_row;
    }
    const arma::vec column = arma::sum(q, 0).t();
    if (column.n_elem != out.emission_states.n_rows)
      fail_size("copy into submatrix", out.emission_states.n_rows, 1, column.n_elem, 1);
    out.emission_states.col(s - 1) = column;
  }
  return out;
}

}  // namespace

Rcpp::List get_emission_init_states(Rcpp::List forwardback_result, arma::Col<int> observation_codes,
                                    int n_states, int n_symbols) {
  const counts c = emission_init(forwardback_result, observation_codes, n_states, n_symbols);
  Rcpp::List out = quorel::named_list({"emission_states", "init_states"});
  out[0] = quorel::numeric_matrix_result(c.emission_states);
  out[1] = quorel::numeric_matrix_result(c.init_states);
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

    arma::cube emission_array = quorel::zero_cube(n, s, m);
    arma::mat init_array = quorel::zero_mat(n, m);
    for (int i = 0; i < m; ++i) {
      const arma::Col<int> subject_codes = quorel::as_int_vec(quorel::element_at(codes, i, "argument 2"));
      const Rcpp::List record = quorel::as_list(quorel::element_at(records, i, "argument 1"));
      const counts c = emission_init(record, subject_codes, n, s);
      quorel::set_slice(emission_array, i, c.emission_states);
      const arma::vec init = c.init_states.t();
      if (init.n_elem != init_array.n_rows) fail_size("copy into submatrix", init_array.n_rows, 1, init.n_elem, 1);
      init_array.col(i) = init;
    }

    Rcpp::List out = quorel::named_list({"emission_array", "init_array"});
    out[0] = quorel::numeric_array_result(emission_array);
    out[1] = quorel::numeric_matrix_result(init_array);
    return static_cast<SEXP>(out);
  });
}
