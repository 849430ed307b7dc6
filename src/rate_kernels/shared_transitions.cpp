// quorel: shared transition matrices for trans_probs_all. The check reads
// the record without converting anything, so a record that fails it reaches
// the plain path untouched, with every failure and warning it has there.
#include "rate_kernels/shared_transitions.h"

#include "common/frame.h"
#include "rate_kernels/rate_kernels.h"

#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace quorel {

namespace {

// An n x n matrix of this R type, held in R's own memory.
bool square_of(SEXP x, SEXPTYPE type, R_xlen_t n) {
  if (x == nullptr || TYPEOF(x) != type || ALTREP(x)) return false;
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  return TYPEOF(dim) == INTSXP && Rf_xlength(dim) == 2 && INTEGER(dim)[0] == n && INTEGER(dim)[1] == n;
}

// An unnamed list of fresh numeric matrix results, built in one block
// under unwind protection rather than one block per matrix: setting up the
// protection costs more than a small matrix.
SEXP matrix_list(const std::vector<const arma::mat*>& elements) {
  return protect_r([&] {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(elements.size())));
    for (size_t k = 0; k < elements.size(); ++k) {
      const arma::mat& m = *elements[k];
      SEXP x = Rf_allocMatrix(REALSXP, static_cast<int>(m.n_rows), static_cast<int>(m.n_cols));
      SET_VECTOR_ELT(out, static_cast<R_xlen_t>(k), x);
      if (m.n_elem > 0) std::memcpy(REAL(x), m.memptr(), sizeof(double) * m.n_elem);
    }
    UNPROTECT(1);
    return out;
  });
}

// Orders above this could reach the matrix layer's size limit.
const R_xlen_t largest_order = 0xFFFF;

}  // namespace

R_xlen_t exact_entry_position(arma::mat& q0, R_xlen_t m, int exact_index) {
  if (q0.n_rows > q0.n_cols) fail_matrix("diagview: given object has incompatible size");
  q0.diag().zeros();
  const R_xlen_t k = static_cast<R_xlen_t>(exact_index) - 2;
  if (k >= m)
    fail("exact_index " + std::to_string(exact_index) + " is past the subject's last observation (observation " +
         std::to_string(m + 1) + ")");
  return k;
}

bool shared_transitions::subject_list(SEXP record, const arma::vec& times, int exact_index,
                                      interrupt_poll& poll, Rcpp::List& out) {
  const R_xlen_t m = times.n_elem;
  if (TYPEOF(record) != VECSXP) return false;
  if (m == 0 && exact_index <= 1) {
    out = unnamed_list(0);  // the plain path reads nothing either
    return true;
  }
  auto found = records_.find(record);
  if (found == records_.end()) {
    std::unique_ptr<pieces> p;
    SEXP u = find_element(record, "vectors"), v = find_element(record, "invvectors");
    SEXP lambda = find_element(record, "values"), q = find_element(record, "rate");
    SEXP replicate = find_element(record, "replicate");
    const R_xlen_t n = (lambda != nullptr) ? Rf_xlength(lambda) : 0;
    if (n >= 1 && n <= largest_order && TYPEOF(lambda) == CPLXSXP && !ALTREP(lambda) &&
        square_of(u, CPLXSXP, n) && square_of(v, CPLXSXP, n) && square_of(q, REALSXP, n) &&
        replicate != nullptr && TYPEOF(replicate) == LGLSXP && Rf_xlength(replicate) == 1) {
      p.reset(new pieces);
      p->u = as_cx_mat(u);
      p->v = as_cx_mat(v);
      p->lambda = as_cx_vec(lambda);
      p->q = as_mat(q);
      p->replicate = as_bool(replicate);
    }
    found = records_.emplace(record, std::move(p)).first;
  }
  pieces* p = found->second.get();
  if (p == nullptr) return false;

  std::vector<const arma::mat*> elements(m);
  for (R_xlen_t k = 0; k < m; ++k) {
    poll.tick(static_cast<double>(p->q.n_elem) * p->q.n_rows);
    elements[k] = &at_length(*p, times[k]);
  }
  arma::mat exact_element;
  if (exact_index > 1) {
    arma::mat q0 = p->q;
    const R_xlen_t k = exact_entry_position(q0, m, exact_index);
    exact_element = mul(*elements[k], q0);
    elements[k] = &exact_element;
  }
  out = Rcpp::List(matrix_list(elements));
  return true;
}

// P(t) as the plain path computes it, from the converted pieces: the same
// operations in the same order, so the same numbers.
const arma::mat& shared_transitions::at_length(pieces& p, double t) {
  uint64_t key;
  std::memcpy(&key, &t, sizeof key);
  auto found = p.by_length.find(key);
  if (found != p.by_length.end()) return found->second;
  arma::mat value;
  if (p.replicate) {
    value = uniformization_prob(t, p.q);
  } else {
    arma::cx_mat scaled = p.u;
    const std::complex<double> tc(t, 0.0);
    for (arma::uword x = 0; x < p.lambda.n_elem; ++x) scaled.col(x) *= std::exp(p.lambda[x] * tc);
    value = arma::real(scaled * p.v);
  }
  return p.by_length.emplace(key, std::move(value)).first->second;
}

}  // namespace quorel
