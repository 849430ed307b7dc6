// quorel: the Poisson weights Pois(k; x) = exp(-x) x^k / k! of the
// uniformization series, shared by P(t) and the uniformization integral.
#ifndef QUOREL_POISSON_WEIGHTS_H
#define QUOREL_POISSON_WEIGHTS_H

#include <RcppArmadillo.h>

namespace quorel {

// One weight. In the direct form it is (e p) / g with e = exp(-x),
// p = x^k and g = k!, and terms are formed from those three factors; where
// one of them leaves the double range the weight comes from a form that
// cannot overflow, and terms are formed from its value alone.
struct poisson_weight {
  bool direct;
  double e, p, g;
  double value;
};

class poisson_series {
public:
  // x = mu t; e = exp(-mu t) as the caller computed it.
  poisson_series(double x, double e);

  poisson_weight at(double k) const;

  // True once term k is the last the series may take. Rounding can hold the
  // remaining mass above its threshold for very large x; past x + 20 sqrt(x)
  // + 50 terms the Poisson tail is far below anything a double can carry.
  bool last(double k) const { return capped_ && k >= cap_; }

  // An upper bound on P(N > k) from w = Pois(k; x): past the mode the
  // ratios of successive weights fall, so the tail is below a geometric
  // series. Infinite while k + 2 <= x, where no such bound holds.
  double tail_after(double k, double w) const;

private:
  double x_, e_;
  bool finite_positive_;
  bool capped_;
  double cap_;
};

// s += w m, element by element; in the direct form each element is
// ((m e) p) / g, in that order.
void add_weighted(arma::mat& s, const arma::mat& m, const poisson_weight& w);

}  // namespace quorel

#endif
