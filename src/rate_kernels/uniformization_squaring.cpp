// quorel: uniformization over long intervals. The series at mu t needs
// about mu t terms and has no usable weights once exp(-mu t) underflows;
// at u = t / 2^s with mu u <= 1 it needs some twenty, and exp(Qt) is then
// exp(Qu) squared s times, its integral doubled alongside.
#include "rate_kernels/uniformization_squaring.h"

#include "rate_kernels/poisson_weights.h"

#include <cfloat>
#include <cmath>

namespace quorel {
namespace {

// A halved series is summed until the Poisson mass it leaves out is below
// this: s squarings multiply a mass left out by 2^s, so only a mass far
// below rounding keeps the squared result a transition matrix.
const double kTailBelowRounding = DBL_EPSILON / 256;

// Squaring stops once a product moves no entry by more than this, relative
// to the largest entry: P(2u) = P(u) is the stationary limit.
const double kSettled = 8 * DBL_EPSILON;

// Which sums of exp(Qt) are 1: its rows when Q is a generator (rates off
// the diagonal not negative, rows summing to zero up to rounding), its
// columns when Q is the transpose of one. Squaring restores those sums at
// every step, since rounding would otherwise double their error each time.
enum class unit_sums { none, rows, columns };

unit_sums unit_sums_of(const arma::mat& rate) {
  const arma::uword n = rate.n_rows;
  for (arma::uword j = 0; j < n; ++j)
    for (arma::uword i = 0; i < n; ++i)
      if (i != j && !(rate(i, j) >= 0)) return unit_sums::none;
  const double slack = 4.0 * double(n) * DBL_EPSILON;
  bool rows = true, columns = true;
  for (arma::uword i = 0; i < n; ++i) {
    double row = 0, row_size = 0, column = 0, column_size = 0;
    for (arma::uword j = 0; j < n; ++j) {
      row += rate(i, j);
      row_size += std::fabs(rate(i, j));
      column += rate(j, i);
      column_size += std::fabs(rate(j, i));
    }
    if (!(std::fabs(row) <= slack * row_size)) rows = false;
    if (!(std::fabs(column) <= slack * column_size)) columns = false;
  }
  if (rows) return unit_sums::rows;
  if (columns) return unit_sums::columns;
  return unit_sums::none;
}

void restore_unit_sums(arma::mat& p, unit_sums sums, arma::vec& totals) {
  const arma::uword n = p.n_rows;
  if (sums == unit_sums::rows) {
    totals.zeros(n);
    for (arma::uword j = 0; j < n; ++j)
      for (arma::uword i = 0; i < n; ++i) totals[i] += p(i, j);
    for (arma::uword j = 0; j < n; ++j)
      for (arma::uword i = 0; i < n; ++i) p(i, j) /= totals[i];
  } else if (sums == unit_sums::columns) {
    for (arma::uword j = 0; j < n; ++j) {
      double total = 0;
      for (arma::uword i = 0; i < n; ++i) total += p(i, j);
      for (arma::uword i = 0; i < n; ++i) p(i, j) /= total;
    }
  }
}

// A non-finite entry never counts as settled.
bool settled(const arma::mat& next, const arma::mat& previous) {
  double largest = 0, change = 0;
  const double* a = next.memptr();
  const double* b = previous.memptr();
  for (arma::uword i = 0; i < next.n_elem; ++i) {
    const double size = std::fabs(a[i]);
    const double moved = std::fabs(a[i] - b[i]);
    if (!(size <= largest)) largest = size;
    if (!(moved <= change)) change = moved;
  }
  return change <= kSettled * largest;
}

// The fewest halvings that bring x to at most 1.
int halvings(double x) {
  int s = 0;
  while (std::ldexp(x, -s) > 1.0) ++s;
  return s;
}

// P(u) = sum over k of Pois(k; x) R^k for x = mu u and, when bs is given,
// I(u) = sum over k >= 1 of Pois(k; x) M_(k-1) with
// M_j = sum over l of R^l Bs R^(j - l), both until the mass left out is
// below rounding.
arma::mat halved_series(double x, const arma::mat& r, const arma::mat* bs, arma::mat* integral,
                        interrupt_poll& poll) {
  const arma::uword n = r.n_rows;
  const double work = product_work(n);
  const poisson_series weights(x, std::exp(-x));
  arma::mat rk = arma::eye(n, n);
  arma::mat p(n, n, arma::fill::zeros);
  add_weighted(p, rk, weights.at(0));
  arma::mat m, next;
  if (bs) {
    m = *bs;
    integral->zeros(n, n);
  }
  for (double k = 1;; ++k) {
    const poisson_weight w = weights.at(k);
    if (bs) add_weighted(*integral, m, w);
    next = rk * r;
    rk.swap(next);
    add_weighted(p, rk, w);
    poll.tick(work);
    // The integral leaves out x P(N >= k) times at most ||B|| / mu.
    if (w.value + weights.tail_after(k, w.value) <= kTailBelowRounding || weights.last(k)) break;
    if (bs) {
      m = m * r + rk * (*bs);
      poll.tick(2 * work);
    }
  }
  return p;
}

}  // namespace

bool needs_squaring(double x, double e) { return std::isfinite(x) && x > 0 && !(e >= DBL_MIN); }

arma::mat squared_transition_matrix(double x, const arma::mat& rate, const arma::mat& r, interrupt_poll& poll) {
  const int s = halvings(x);
  const unit_sums sums = unit_sums_of(rate);
  const double work = product_work(r.n_rows);
  arma::vec totals;
  arma::mat p = halved_series(std::ldexp(x, -s), r, nullptr, nullptr, poll);
  restore_unit_sums(p, sums, totals);
  arma::mat next;
  for (int j = 0; j < s; ++j) {
    next = p * p;
    restore_unit_sums(next, sums, totals);
    poll.tick(work);
    const bool done = settled(next, p);
    p.swap(next);
    if (done) break;
  }
  return p;
}

arma::mat squared_integral(double x, const arma::mat& rate, const arma::mat& r, const arma::mat& bs,
                           interrupt_poll& poll) {
  const int s = halvings(x);
  const unit_sums sums = unit_sums_of(rate);
  const double work = product_work(r.n_rows);
  arma::vec totals;
  arma::mat integral;
  arma::mat p = halved_series(std::ldexp(x, -s), r, &bs, &integral, poll);
  restore_unit_sums(p, sums, totals);
  arma::mat next;
  for (int j = 0; j < s; ++j) {
    next = integral * p + p * integral;
    integral.swap(next);
    poll.tick(2 * work);
    next = p * p;
    restore_unit_sums(next, sums, totals);
    poll.tick(work);
    const bool stationary = settled(next, p);
    p.swap(next);
    const int left = s - j - 1;
    if (stationary && left > 0) {
      // With P(u) = Pi fixed, X -> X Pi + Pi X doubles Pi X Pi, keeps the
      // parts of X that Pi projects on one side only and drops the rest, so
      // the doublings left amount to one step and a multiple of Pi X Pi.
      const arma::mat centre = p * integral * p;
      next = integral * p + p * integral + (std::ldexp(1.0, left) - 2.0) * centre;
      integral.swap(next);
      break;
    }
  }
  return integral;
}

}  // namespace quorel
