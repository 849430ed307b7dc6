// quorel: the posterior expectation of an additive path statistic over one
// subject's observation sequence, from the per-interval joint moments and
// the subject's forward-backward quantities.
#include "common/frame.h"
#include "path_statistics/path_statistics.h"

#include <cmath>
#include <vector>

namespace {

using quorel::at;

// Sum over states i, j and intervals k of
//   M_k(i, j) E(j, c_(k+1) - 1) exp(logalpha(k, i) + logbeta(k + 1, j) - LL).
// LL sits inside each exponent: exp(logalpha + logbeta - LL) is a ratio of
// probabilities of moderate size, whereas exp(LL) alone underflows for a
// subject with many observations and would turn the whole sum into 0/0.
// Terms go in the order i, j, k, so that a bad input fails at the same
// term whichever caller forms the sum. take(k) yields interval k's matrix.
template <class Take>
double posterior_sum(Take&& take, const arma::Col<int>& codes, const arma::mat& logalpha,
                     const arma::mat& logbeta, double LL, const arma::mat& emission) {
  const long long n = emission.n_rows;
  const long long T = codes.n_elem;
  double sum = 0.0;
  quorel::interrupt_poll poll;
  for (long long i = 0; i < n; ++i) {
    for (long long j = 0; j < n; ++j) {
      poll.tick(1.0 + T);
      if (T == 1) continue;
      // With T = 0 there is no last interval; the first term fails on the
      // missing code, so the loop cannot run on.
      for (long long k = 0;; ++k) {
        const arma::mat& m = take(k);
        const double x = at(m, i, j);
        const long long s = at(codes, k + 1);
        const double e = at(emission, j, s - 1);
        const double a = at(logalpha, k, i);
        const double b = at(logbeta, k + 1, j);
        sum += (x * e) * std::exp(a + b - LL);
        if (T != 0 && k + 1 >= T - 1) break;
      }
    }
  }
  return sum;
}

[[noreturn]] void missing_interval_matrix(long long k, size_t available, long long T) {
  quorel::fail_format("interval matrix %lld is missing: %llu matrices for %lld observations", k + 1,
                      static_cast<unsigned long long>(available), T);
}

}  // namespace

double get_mean_cpp(std::vector<arma::mat> interval_moments, arma::Col<int> observation_codes,
                    arma::mat logalpha, arma::mat logbeta, double LL, arma::mat emission_matrix) {
  const long long T = observation_codes.n_elem;
  auto take = [&](long long k) -> const arma::mat& {
    if (k >= static_cast<long long>(interval_moments.size()))
      missing_interval_matrix(k, interval_moments.size(), T);
    return interval_moments[k];
  };
  return posterior_sum(take, observation_codes, logalpha, logbeta, LL, emission_matrix);
}

extern "C" SEXP get_mean(SEXP interval_moments, SEXP observation_codes, SEXP logalpha,
                         SEXP logbeta, SEXP LL, SEXP emission_matrix) {
  return quorel::entry([&] {
    const double ll = quorel::as_double(LL);
    Rcpp::List moments = quorel::as_list(interval_moments);
    const arma::mat emission = quorel::as_mat(emission_matrix);
    const arma::mat alpha = quorel::as_mat(logalpha);
    const arma::mat beta = quorel::as_mat(logbeta);
    const arma::Col<int> codes = quorel::as_int_vec(observation_codes);

    // Each element is converted once, at its first use; element 0 ahead of
    // the sum, unless the list is empty (a subject without intervals).
    const R_xlen_t available = moments.size();
    std::vector<arma::mat> converted(available);
    std::vector<bool> done(available, false);
    auto take = [&](long long k) -> const arma::mat& {
      if (k < available && done[k]) return converted[k];
      SEXP value = quorel::element_at(moments, k, "argument 1");  // fails past the end
      converted[k] = quorel::as_mat(value);
      done[k] = true;
      return converted[k];
    };
    if (available > 0) take(0);
    return quorel::numeric_scalar_result(posterior_sum(take, codes, alpha, beta, ll, emission));
  });
}
