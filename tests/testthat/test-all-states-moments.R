# dur_loop and trans_loop share one weighted integral per interval across
# all states and pairs when every input is exactly as converted. The plain
# loops stay as the reference: an input that needs a conversion (here a
# forward-backward result given as a pairlist, which R's as.list turns into
# the same list) sends the whole call down the plain path, on the same
# numbers.

# Loop arguments for a cohort: subjects are lists of lengths, codes and
# exact index; recs gives each subject's record (shared or not).
loop_cohort_args <- function(q, emission, init, subjects, recs, n = nrow(q), a = n) {
  fb <- lapply(subjects, function(s)
    forward_backward_r(transition_list_r(q, s$lengths, s$exact), emission, s$codes, init))
  list(fb, lapply(subjects, `[[`, "lengths"), recs, lapply(subjects, `[[`, "codes"),
       rep(list(emission), length(subjects)), lapply(subjects, function(s) s$exact), n, a)
}

# The same arguments with subject 1's forward-backward result as a
# pairlist: the strict check refuses it, and the plain loops run.
plain_route <- function(args) {
  args[[1]][[1]] <- as.pairlist(args[[1]][[1]])
  args
}

run_dur <- function(args) do.call(qcall, c("dur_loop", args))
run_trans <- function(args, pairs) do.call(qcall, c("trans_loop", args, list(pairs)))

# Every ordered pair, self-pairs included, and one pair listed twice.
all_pairs <- function(n) {
  p <- as.matrix(expand.grid(from = seq_len(n), to = seq_len(n)))
  storage.mode(p) <- "integer"
  rbind(p, p[2, ])
}

# A generator whose cycle 1 -> 2 -> 3 -> 1 gives complex eigenvalues, with
# an absorbing state 4 that alone emits symbol 4.
cyclic_model <- function() {
  q <- matrix(c(-2, 1.8, 0.1, 0.1,
                0.1, -2, 1.8, 0.1,
                1.8, 0.1, -2, 0.1,
                0, 0, 0, 0), 4, 4, byrow = TRUE)
  emission <- matrix(c(0.6, 0.3, 0.1, 0,
                       0.2, 0.5, 0.3, 0,
                       0.3, 0.3, 0.4, 0,
                       0, 0, 0, 1), 4, 4, byrow = TRUE)
  list(q = q, emission = emission, init = c(0.4, 0.3, 0.3, 0))
}

# Cohorts: exact entries in the first and the last interval, a subject seen
# once, records shared, not shared, and mixed between the two routes.
loop_cohorts <- function() {
  abs3 <- absorbing_model()
  cyc <- cyclic_model()
  q3 <- random_rate_matrix(3, 21)
  em3 <- matrix(c(0.5, 0.3, 0.2, 0.1, 0.6, 0.3, 0.3, 0.3, 0.4), 3, 3, byrow = TRUE)
  abs_subjects <- list(
    list(lengths = c(0.5, 1.2, 0.8), codes = c(1L, 2L, 2L, 1L), exact = NULL),
    list(lengths = c(0.7, 1.5, 0.4), codes = c(2L, 1L, 3L, 3L), exact = 3L),
    list(lengths = c(0.9, 0.3), codes = c(1L, 3L, 3L), exact = 2L),
    list(lengths = c(0.6, 0.2, 1.1), codes = c(1L, 1L, 2L, 3L), exact = 4L),
    list(lengths = numeric(0), codes = 2L, exact = NULL))
  cyc_subjects <- list(
    list(lengths = c(0.5, 1.2, 0.8), codes = c(1L, 2L, 3L, 1L), exact = NULL),
    list(lengths = c(0.7, 1.5, 0.4), codes = c(2L, 1L, 3L, 4L), exact = 4L),
    list(lengths = c(0.9, 0.3), codes = c(1L, 4L, 4L), exact = 2L),
    list(lengths = 2.5, codes = c(3L, 2L), exact = NULL),
    list(lengths = numeric(0), codes = 2L, exact = NULL))
  # Entries into a state with exits (state 2), also as the counted jump.
  open_subjects <- list(
    list(lengths = c(0.4, 0.8), codes = c(1L, 2L, 3L), exact = 2L),
    list(lengths = c(1.3, 0.6, 0.5), codes = c(3L, 1L, 2L, 2L), exact = 4L),
    list(lengths = c(0.3, 0.9), codes = c(2L, 3L, 1L), exact = NULL))
  cyc_recs <- function(replicate) lapply(replicate, function(r) make_record(cyc$q, r))
  list(
    absorbing_shared = loop_cohort_args(abs3$q, abs3$emission, abs3$init, abs_subjects,
                                        rep(list(make_record(abs3$q)), 5)),
    absorbing_uniformized = loop_cohort_args(abs3$q, abs3$emission, abs3$init, abs_subjects,
                                             rep(list(make_record(abs3$q, TRUE)), 5)),
    complex_unshared = loop_cohort_args(cyc$q, cyc$emission, cyc$init, cyc_subjects,
                                        cyc_recs(rep(FALSE, 5))),
    complex_mixed = loop_cohort_args(cyc$q, cyc$emission, cyc$init, cyc_subjects,
                                     cyc_recs(c(FALSE, TRUE, FALSE, TRUE, TRUE))),
    open_exact = loop_cohort_args(q3, em3, rep(1 / 3, 3), open_subjects,
                                  rep(list(make_record(q3)), 3), a = 2L),
    open_exact_uniformized = loop_cohort_args(q3, em3, rep(1 / 3, 3), open_subjects,
                                              rep(list(make_record(q3, TRUE)), 3), a = 2L),
    repeated_values = loop_cohort_args(equal_rate_matrix(3, 0.7), em3, rep(1 / 3, 3),
                                       open_subjects, rep(list(make_record(equal_rate_matrix(3, 0.7))), 3),
                                       a = 1L))
}

test_that("the shared computation agrees with the plain loops on every cohort", {
  for (name in names(loop_cohorts())) {
    args <- loop_cohorts()[[name]]
    pairs <- all_pairs(args[[7]])
    fast <- run_dur(args)
    plain <- run_dur(plain_route(args))
    expect_identical(dim(fast), dim(plain))
    expect_lt(rel_err(fast, plain), 1e-12, label = paste("durations,", name))
    fast <- run_trans(args, pairs)
    plain <- run_trans(plain_route(args), pairs)
    expect_identical(dim(fast), dim(plain))
    expect_lt(rel_err(fast, plain), 1e-12, label = paste("counts,", name))
  }
  # A subject seen once has nothing to count.
  args <- loop_cohorts()$complex_mixed
  expect_identical(run_dur(args)[, 5], rep(0, 4))
  expect_identical(run_trans(args, all_pairs(4))[, , 5], matrix(0, 4, 4))
})

test_that("a record whose vectors are a real matrix takes the plain loops to the same values", {
  args <- loop_cohorts()$absorbing_shared
  plain <- args
  rec <- args[[3]][[1]]
  expect_lt(max(abs(Im(rec$vectors))), 1e-300)
  rec$vectors <- Re(rec$vectors)
  plain[[3]] <- rep(list(rec), 5)
  expect_lt(rel_err(run_dur(args), run_dur(plain)), 1e-12)
  expect_lt(rel_err(run_trans(args, all_pairs(3)), run_trans(plain, all_pairs(3))), 1e-12)
})

# Inputs that pass the strict check narrowly: each keeps the shared
# computation and must still give what the plain loops give on it.
narrow_inputs <- list(
  codes_as_doubles = function(a) { a[[4]] <- lapply(a[[4]], as.numeric); a },
  code_zero_where_unread = function(a) { a[[4]][[1]][1] <- NA_integer_; a },
  exact_index_as_double = function(a) { a[[6]][[2]] <- as.numeric(a[[6]][[2]]); a },
  exact_state_as_double = function(a) { a[[8]] <- as.numeric(a[[8]]); a },
  replicate_as_integer = function(a) { a[[3]][[2]]$replicate <- 1L; a },
  replicate_as_na = function(a) { a[[3]][[2]]$replicate <- NA; a },
  replicate_as_double_zero = function(a) { a[[3]][[1]]$replicate <- 0; a },
  unread_rows_and_columns_nan = function(a) {
    a[[1]] <- lapply(a[[1]], function(fb) {
      fb$logalpha <- cbind(rbind(fb$logalpha, NaN), NaN)
      fb$logbeta <- cbind(rbind(fb$logbeta, Inf), NaN)
      fb
    })
    a
  },
  unused_emission_column_nan = function(a) { a[[5]] <- lapply(a[[5]], function(e) cbind(e, NaN)); a },
  elements_in_another_order_with_extras = function(a) {
    a[[3]] <- lapply(a[[3]], function(r) c(list(note = "x"), rev(r), list(rate = "unread")))
    a[[1]] <- lapply(a[[1]], function(fb) c(rev(fb), list(LL = "unread")))
    a
  },
  exact_interval_past_the_observations = function(a) {
    a[[2]][[1]] <- c(a[[2]][[1]], 0.7, 0.4)
    a[[6]][1] <- list(length(a[[2]][[1]]) + 1L)
    a
  }
)

test_that("inputs that pass the strict check narrowly give the plain loops' values", {
  for (cohort in c("complex_mixed", "open_exact")) {
    base <- loop_cohorts()[[cohort]]
    pairs <- all_pairs(base[[7]])
    for (name in names(narrow_inputs)) {
      args <- narrow_inputs[[name]](base)
      info <- paste(cohort, name)
      expect_lt(rel_err(run_dur(args), run_dur(plain_route(args))), 1e-12, label = info)
      expect_lt(rel_err(run_trans(args, pairs), run_trans(plain_route(args), pairs)), 1e-12, label = info)
    }
  }
  # Fewer states than the records have: the first ones, as the plain loops give them.
  args <- loop_cohorts()$complex_unshared
  for (n in 1:3) {
    fewer <- replace(args, 7, list(n))
    got <- run_dur(fewer)
    expect_identical(dim(got), c(n, 5L))
    expect_lt(rel_err(got, run_dur(plain_route(fewer))), 1e-12)
    expect_lt(rel_err(got, run_dur(args)[seq_len(n), , drop = FALSE]), 1e-12)
  }
})

test_that("inputs the loops refuse fail as the plain loops fail, in a cohort that is otherwise fine", {
  base <- loop_cohorts()$complex_mixed
  pairs <- all_pairs(4)
  second <- function(pos, value) function(a) { a[[pos]][2] <- list(value); a }
  second_fb <- function(f) function(a) { a[[1]][[2]] <- f(a[[1]][[2]]); a }
  second_rec <- function(f) function(a) { a[[3]][[2]] <- f(a[[3]][[2]]); a }
  oob <- "Mat::operator(): out of bounds"
  # Expected messages of dur_loop and of trans_loop.
  cases <- list(
    code_zero = list(second(4, c(2L, 0L, 3L, 4L)), oob, oob),
    code_above_the_symbols = list(second(4, c(2L, 1L, 5L, 4L)), oob, oob),
    code_na = list(second(4, c(2L, 1L, NA, 4L)), oob, oob),
    no_codes = list(second(4, integer(0)), oob, oob),
    more_codes_than_intervals = list(second(4, c(2L, 1L, 3L, 4L, 4L)),
      "interval matrix 4 is missing: 3 matrices for 5 observations",
      "interval matrix 4 is missing: 3 matrices for 5 observations"),
    emission_with_more_rows = list(second(5, rbind(base[[5]][[1]], 0.1)), oob, oob),
    logalpha_short = list(second_fb(function(fb) { fb$logalpha <- fb$logalpha[1:2, ]; fb }), oob, oob),
    logbeta_narrow = list(second_fb(function(fb) { fb$logbeta <- fb$logbeta[, 1:3]; fb }), oob, oob),
    no_LL = list(second_fb(function(fb) fb[c("logalpha", "logbeta")]), "index out of bounds", "index out of bounds"),
    LL_text = list(second_fb(function(fb) { fb$LL <- "x"; fb }), "not compatible with REALSXP", "not compatible with REALSXP"),
    no_replicate = list(second_rec(function(r) r[c("values", "vectors", "invvectors", "rate")]),
      "index out of bounds", "index out of bounds"),
    nan_eigenvalue = list(second_rec(function(r) { r$values[2] <- NaN; r }),
      "sort(): given object has non-finite elements", "sort(): given object has non-finite elements"),
    rate_of_another_order = list(second_rec(function(r) { r$rate <- r$rate[1:3, 1:3]; r }),
      "addition: incompatible matrix dimensions: 4x4 and 3x3",
      "element-wise multiplication: incompatible matrix dimensions: 3x3 and 4x4"),
    exact_index_one = list(second(6, 1L), "exact index 1 of subject 2 is outside 2 .. 4", oob),
    exact_index_past = list(second(6, 5L), "exact index 5 of subject 2 is outside 2 .. 4", oob),
    exact_state_outside = list(function(a) replace(a, 8, list(9L)), "Mat::col(): out of bounds", "Mat::col(): out of bounds"),
    lengths_text = list(second(2, "x"), "not compatible with REALSXP", "not compatible with REALSXP"),
    more_states_than_the_records = list(function(a) replace(a, 7, list(5L)), oob,
      "element-wise multiplication: incompatible matrix dimensions: 4x4 and 5x5")
  )
  for (name in names(cases)) {
    args <- cases[[name]][[1]](base)
    expect_call_error(run_dur(args), cases[[name]][[2]])
    expect_call_error(run_trans(args, pairs), cases[[name]][[3]])
  }
  # Too long a "values" is refused by the check, but the uniformization
  # route never reads it: the plain loops give the counts.
  long_values <- second_rec(function(r) { r$values <- c(r$values, 0); r })(base)
  expect_lt(rel_err(run_trans(long_values, pairs), run_trans(base, pairs)), 1e-12)
})

test_that("coercion warnings repeat as the plain loops repeat them", {
  args <- loop_cohorts()$complex_mixed
  args[[5]][[2]] <- args[[5]][[2]] + 1i
  count_warnings <- function(expr) {
    n <- 0
    withCallingHandlers(expr, warning = function(w) {
      expect_match(conditionMessage(w), "imaginary parts discarded")
      n <<- n + 1
      invokeRestart("muffleWarning")
    })
    n
  }
  expect_identical(count_warnings(run_dur(args)), 4)
  expect_identical(count_warnings(run_trans(args, all_pairs(4))), 17)
})

test_that("results the shared computation cannot form finitely come from the plain loops", {
  # A rate matrix with a fast-growing mode: exp(lambda t) overflows.
  q <- matrix(c(400, 0, 0, -1), 2, 2)
  rec <- record_of(q, c(400, -1), diag(2))
  fb <- list(logalpha = matrix(log(0.5), 3, 2), logbeta = matrix(log(0.5), 3, 2), LL = 0)
  args <- list(list(fb), list(c(1, 2)), list(rec), list(c(1L, 1L, 2L)),
               list(matrix(0.5, 2, 2)), list(NULL), 2L, 1L)
  pairs <- all_pairs(2)
  for (call in list(function(a) run_dur(a), function(a) run_trans(a, pairs))) {
    got <- call(args)
    expect_false(all(is.finite(got)))
    expect_identical(got, call(plain_route(args)))
  }
})
