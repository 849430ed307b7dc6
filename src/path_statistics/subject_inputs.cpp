// quorel: per-subject inputs of the path-statistics loops.
#include "path_statistics/subject_inputs.h"

#include "common/frame.h"

namespace quorel {

// Converts the six parallel lists once, then hands out one subject's pieces at a time under a
// shared 0-based index k. Members initialize in the order the struct declares them, so moving a
// field there would change the order in which the arguments are converted.
subject_lists::subject_lists(SEXP forwardback_, SEXP lengths_, SEXP records_, SEXP codes_,
                             SEXP emissions_, SEXP exact_index_)
    : forwardback(as_list(forwardback_)),
      lengths(as_list(lengths_)),
      records(as_list(records_)),
      codes(as_list(codes_)),
      emissions(as_list(emissions_)),
      exact_index(as_list(exact_index_)) {}

SEXP subject_lists::exact_index_of(R_xlen_t k) const {
  // Left unconverted so that the caller can test for NULL first. In trans_loop a value e counts
  // observations from 1 and selects interval e - 2, so 2 means the first interval.
  return element_at(exact_index, k, "argument 6");
}

subject_inputs read_subject(const subject_lists& lists, R_xlen_t k, bool with_rate) {
  subject_inputs s;
  // The order of these statements decides which bad input is reported first, so keep it when
  // adding a field.
  s.emission = as_mat(element_at(lists.emissions, k, "argument 5"));
  s.record = as_list(element_at(lists.records, k, "argument 3"));
  s.lengths = as_vec(element_at(lists.lengths, k, "argument 2"));
  s.codes = as_int_vec(element_at(lists.codes, k, "argument 4"));
  Rcpp::List result = as_list(element_at(lists.forwardback, k, "argument 1"));
  s.logalpha = as_mat(element(result, "logalpha"));
  s.logbeta = as_mat(element(result, "logbeta"));
  // Without with_rate the matrix stays empty (0 x 0), and a caller that needs rates must take them
  // from the record.
  if (with_rate) s.rate = as_mat(element(s.record, "rate"));
  s.LL = as_double(element(result, "LL"));
  return s;
}

}  // namespace quorel
