# Side-by-side timings of the library, run with `make bench` (never part of
# the tests). Every comparison is measured in one run, in interleaved
# rounds, and reported as the median of the rounds and as ratios:
#   (a) one whole E-step against msm's likelihood evaluation on the same
#       simulated cohort, with both -2 log-likelihoods;
#   (b) the E-step's cost per interval at 3, 6, 12 and 24 states, every
#       transition counted, on both routes of "replicate";
#   (c) second moments per slice at 4, 8 and 16 states against a
#       first-moment slice;
#   (d) uniformized P(t) and integral at mu t = 1e3, 1e6 and 1e12 against
#       the spectral route.
# Cases (b) to (d) run in child processes with a time budget each, so that
# a case that runs away is reported as skipped instead of stalling the run.
#
# Environment: QUOREL_BENCH_ROUNDS (default 3), QUOREL_BENCH_BUDGET (seconds
# per child, default 20).
suppressPackageStartupMessages(library(quorel))
source("tools/simulate_cohort.R")
qc <- function(name, ...) .Call(name, ..., PACKAGE = "quorel")

rounds <- as.integer(Sys.getenv("QUOREL_BENCH_ROUNDS", "3"))
budget <- as.numeric(Sys.getenv("QUOREL_BENCH_BUDGET", "20"))

# Seconds per call of f: repeated until about `enough` seconds have passed.
seconds_per_call <- function(f, enough = 0.2, most = 1000) {
  calls <- 0
  started <- proc.time()[["elapsed"]]
  repeat {
    f()
    calls <- calls + 1
    spent <- proc.time()[["elapsed"]] - started
    if (spent >= enough || calls >= most) return(spent / calls)
  }
}

# The six calls of one E-step (as in tools/demo_estep.R); `pairs` lists the
# counted transitions.
estep <- function(rate, lengths, codes, exact, emissions, initials, pairs, exact_state, replicate) {
  n <- length(codes)
  rec <- qc("eigen_decomp_list", list(rate))[[1]]
  rec$replicate <- replicate
  records <- rep(list(rec), n)
  transitions <- qc("trans_probs_all", records, lengths, exact)
  fb <- qc("likelihood_list", transitions, emissions, initials, codes)
  qc("E_step_emission_init_all", fb, codes, nrow(rate), ncol(emissions[[1]]), n)
  qc("dur_loop", fb, lengths, records, codes, emissions, exact, nrow(rate), exact_state)
  qc("trans_loop", fb, lengths, records, codes, emissions, exact, nrow(rate), exact_state, pairs)
  fb
}

every_transition <- function(rate) {
  pairs <- which(rate > 0, arr.ind = TRUE)
  pairs <- pairs[order(pairs[, 1], pairs[, 2]), , drop = FALSE]
  storage.mode(pairs) <- "integer"
  unname(pairs)
}

random_generator <- function(n, seed) {
  set.seed(seed)
  q <- matrix(runif(n * n, 0.05, 0.5), n, n)
  diag(q) <- 0
  diag(q) <- -rowSums(q)
  q
}

# ---- child cases: each prints one line "RESULT label seconds-per-unit" ----

# (b) The same intervals for every number of states, no exact entries.
states_lengths <- function() {
  sim <- simulate_cohort(300L, seed = 11)
  sim$lengths[cumsum(lengths(sim$lengths)) <= 258]
}
case_states <- function(n) {
  lengths <- states_lengths()
  n_intervals <- sum(lengths(lengths))
  set.seed(n)
  codes <- lapply(lengths, function(l) sample.int(2L, length(l) + 1L, TRUE))
  e <- matrix(runif(2 * n, 0.1, 1), n, 2)
  e <- e / rowSums(e)
  q <- random_generator(n, seed = n)
  m <- length(lengths)
  args <- list(q, lengths, codes, rep(list(NULL), m), rep(list(e), m), rep(list(rep(1 / n, n)), m),
               every_transition(q), n)
  for (replicate in c(FALSE, TRUE)) {
    run <- function() do.call(estep, c(args, replicate))
    cat(sprintf("RESULT %s %.6e\n", if (replicate) "uniformization" else "spectral",
                seconds_per_call(run, enough = 0.5) / n_intervals))
  }
}

# (c) One subject of four intervals: seconds per slice.
case_moments <- function(n) {
  rec <- qc("eigen_decomp_list", list(random_generator(n, seed = 100 + n)))[[1]]
  lengths <- c(0.3, 0.8, 1.5, 2.2)
  calls <- list(
    trans_times = function() qc("trans_times", 1L, 2L, list(lengths), list(rec), as.integer(n), list(NULL), 1L),
    joint_trans_trans_times = function() qc("joint_trans_trans_times", lengths, 0L, 1L, 1L, 0L, 0L, rec, NULL),
    joint_dur_dur_times = function() qc("joint_dur_dur_times", lengths, 1L, 0L, 0L, rec, NULL),
    joint_trans_dur_times = function() qc("joint_trans_dur_times", lengths, 0L, 0L, 1L, 0L, rec, NULL))
  for (name in names(calls))
    cat(sprintf("RESULT %s %.6e\n", name, seconds_per_call(calls[[name]]) / length(lengths)))
}

# (d) A 4-state generator with mu = 1, so that t = mu t.
case_uniformization <- function(mu_t) {
  q <- rate / max(-diag(rate))
  b <- matrix(0, 4, 4)
  b[1, 2] <- 1
  spectral <- qc("eigen_decomp_list", list(unname(q)))[[1]]
  uniformized <- spectral
  uniformized$replicate <- TRUE
  calls <- list(
    P_spectral = function() qc("mat_exp_eigen", spectral, mu_t),
    integral_spectral = function() qc("joint_mean_markov_jumps", spectral, b * q[1, 2], mu_t),
    P_uniformized = function() qc("mat_exp_eigen", uniformized, mu_t),
    integral_uniformized = function() qc("uniformization_mean_R", mu_t, b * q[1, 2], unname(q)))
  for (name in names(calls)) cat(sprintf("RESULT %s %.6e\n", name, seconds_per_call(calls[[name]])))
}

args <- commandArgs(TRUE)
if (length(args) == 3 && args[1] == "--case") {
  value <- as.numeric(args[3])
  switch(args[2], states = case_states(value), moments = case_moments(value),
         uniformization = case_uniformization(value))
  quit(save = "no")
}

# ---- the parent: children in interleaved rounds ----

# One child run of a case: the timings it printed before it ended or ran
# out of budget, and whether it finished.
run_child <- function(kind, value) {
  command <- sprintf("timeout %d %s tools/benchmark.R --case %s %s 2>&1", as.integer(budget),
                     shQuote(file.path(R.home("bin"), "Rscript")), kind, format(value, scientific = FALSE))
  out <- suppressWarnings(system(command, intern = TRUE))
  status <- attr(out, "status")
  fields <- strsplit(grep("^RESULT ", out, value = TRUE), " ")
  # timeout(1) ends an overrunning child with status 124; anything else is a
  # failure of the case itself, worth showing.
  if (!is.null(status) && status != 124)
    cat(sprintf("    case %s %g failed: %s\n", kind, value, paste(utils::tail(out, 3), collapse = " | ")))
  list(times = stats::setNames(vapply(fields, function(f) as.numeric(f[3]), 0), vapply(fields, `[[`, "", 2)),
       finished = is.null(status) || status == 0)
}

# Interleaved rounds over the values of one kind of case; a value whose
# child ran out of budget is not run again. For each value, the median of
# each timing over the rounds (NA for a timing never reached).
interleaved <- function(kind, values, labels) {
  got <- lapply(values, function(v) matrix(NA_real_, 0, length(labels), dimnames = list(NULL, labels)))
  over <- rep(FALSE, length(values))
  for (r in seq_len(rounds)) for (k in seq_along(values)) {
    if (over[k]) next
    res <- run_child(kind, values[k])
    row <- stats::setNames(res$times[labels], labels)
    got[[k]] <- rbind(got[[k]], row)
    over[k] <- !res$finished
  }
  lapply(got, function(x) apply(x, 2, function(col) if (all(is.na(col))) NA_real_ else stats::median(col, na.rm = TRUE)))
}

exponent <- function(t1, t2, n1, n2) log(t2 / t1) / log(n2 / n1)
fmt_time <- function(s) if (is.na(s)) "skipped (over budget)" else sprintf("%.3g us", 1e6 * s)
cat(sprintf("quorel benchmark: %d interleaved rounds, medians; children capped at %g s\n\n", rounds, budget))

# ---- (a) whole E-step against msm ----
cat("(a) one E-step against msm's likelihood evaluation, 4-state cohort with exactly timed deaths\n")
if (!requireNamespace("msm", quietly = TRUE)) {
  cat("    msm is not installed (bash tools/setup.sh bench): skipped\n\n")
} else {
  sim <- simulate_cohort(300L)
  # msm drops subjects seen only once: both get the others.
  seen <- which(lengths(sim$codes) > 1)
  m <- length(seen)
  lengths <- sim$lengths[seen]
  codes <- sim$codes[seen]
  exact <- sim$exact[seen]
  cohort_args <- list(unname(rate), lengths, codes, exact, sim$emissions[seen], sim$initials[seen],
                      sim$pairs, dead, FALSE)
  obs <- do.call(rbind, lapply(seq_len(m), function(i) {
    k <- length(codes[[i]])
    data.frame(subject = i, time = c(0, cumsum(lengths[[i]])), state = codes[[i]],
               obstype = if (is.null(exact[[i]])) rep(1L, k) else c(rep(1L, k - 1), 3L))
  }))
  hmodel <- list(msm::hmmCat(prob = emission[1, ]), msm::hmmCat(prob = emission[2, ]),
                 msm::hmmCat(prob = emission[3, ]), msm::hmmIdent(3))
  msm_fit <- function() suppressWarnings(
    msm::msm(state ~ time, subject = subject, data = obs, qmatrix = unname(rate), hmodel = hmodel,
             obstype = obstype, initprobs = initial, fixedpars = TRUE))
  fb <- do.call(estep, cohort_args)
  ours <- -2 * sum(vapply(fb, function(f) f$LL, 0))
  theirs <- msm_fit()$minus2loglik
  times <- matrix(NA_real_, 2 * rounds + 1, 2, dimnames = list(NULL, c("quorel", "msm")))
  for (r in seq_len(nrow(times))) {
    times[r, 1] <- seconds_per_call(function() do.call(estep, cohort_args), enough = 0.3)
    times[r, 2] <- seconds_per_call(msm_fit, enough = 0.3)
  }
  med <- apply(times, 2, stats::median)
  # The share of msm()'s time that R's profiler finds inside its likelihood
  # function (lik.msm), from a separate profiled run: the rest is msm's
  # set-up of data and model and, with fixedpars = TRUE, its derivatives.
  profile <- tempfile()
  utils::Rprof(profile, interval = 0.001)
  seconds_per_call(msm_fit, enough = 1)
  utils::Rprof(NULL)
  by_total <- utils::summaryRprof(profile)$by.total
  unlink(profile)
  lik_share <- if ("\"lik.msm\"" %in% rownames(by_total)) by_total["\"lik.msm\"", "total.pct"] / 100 else NA
  cat(sprintf("    %d subjects seen at least twice (msm drops the others), %d intervals, %d exact deaths\n",
              m, sum(lengths(lengths)), sum(!vapply(exact, is.null, TRUE))))
  cat(sprintf("    -2 log-likelihood: quorel %.6f, msm %.6f (%s)\n", ours, theirs,
              if (isTRUE(abs(ours - theirs) <= 1e-6 * abs(theirs))) "the same" else "DIFFERENT"))
  cat("    quorel: the six calls of tools/demo_estep.R, every positive-rate transition counted\n")
  cat("    msm: one msm() call with fixedpars = TRUE, the most direct use of its documented interface\n")
  cat("         (its R-side set-up of data and model, one likelihood evaluation, and derivatives)\n")
  cat(sprintf("    E-step / msm() call = %.2f   (medians of %d interleaved rounds)\n", med[[1]] / med[[2]], nrow(times)))
  cat(sprintf("    E-step / msm's likelihood evaluation alone = %.2f   (lik.msm: %.0f%% of msm()'s time under R's profiler)\n\n",
              med[[1]] / (med[[2]] * lik_share), 100 * lik_share))
}

# ---- (b) growth with the number of states ----
cat(sprintf("(b) E-step cost per interval, every transition counted (%d intervals)\n", sum(lengths(states_lengths()))))
sizes <- c(3, 6, 12, 24)
by_size <- interleaved("states", sizes, c("spectral", "uniformization"))
for (route in c("spectral", "uniformization")) {
  per <- vapply(by_size, function(x) x[[route]], 0)
  cat(sprintf("    %-15s", route), paste(sprintf("n=%d: %s", sizes, vapply(per, fmt_time, "")), collapse = "  "), "\n")
  steps <- vapply(2:4, function(k) per[[k]] / per[[k - 1]], 0)
  top <- max(c(2, which(!is.na(per))))
  cat(sprintf("    %-15s ratios 6/3 %.1f, 12/6 %.1f, 24/12 %.1f; growth exponent 6 to %d: %.2f\n", "",
              steps[1], steps[2], steps[3], sizes[top], exponent(per[[2]], per[[top]], 6, sizes[top])))
}
cat("\n")

# ---- (c) second moments per slice ----
cat("(c) second moments per slice, against a first-moment slice (trans_times)\n")
msizes <- c(4, 8, 16)
moment_calls <- c("trans_times", "joint_trans_trans_times", "joint_dur_dur_times", "joint_trans_dur_times")
by_msize <- interleaved("moments", msizes, moment_calls)
for (name in moment_calls) {
  per <- vapply(by_msize, function(x) x[[name]], 0)
  peer <- vapply(by_msize, function(x) x[["trans_times"]], 0)
  cat(sprintf("    %-24s %s\n", name, paste(sprintf("n=%d: %s (x%.1f)", msizes, vapply(per, fmt_time, ""),
                                                      per / peer), collapse = "  ")))
  cat(sprintf("    %-24s growth exponent 8 to 16: %.2f\n", "", exponent(per[[2]], per[[3]], 8, 16)))
}
cat("\n")

# ---- (d) uniformization at large mu t ----
cat("(d) uniformization against the spectral route, 4 states, per call\n")
muts <- c(1e3, 1e6, 1e12)
by_mut <- interleaved("uniformization", muts,
                      c("P_spectral", "P_uniformized", "integral_spectral", "integral_uniformized"))
for (what in c("P", "integral")) {
  for (k in seq_along(muts)) {
    u <- by_mut[[k]][[paste0(what, "_uniformized")]]
    s <- by_mut[[k]][[paste0(what, "_spectral")]]
    cat(sprintf("    %-9s mu t = %-6g uniformized %s, spectral %s, ratio %s\n", what, muts[k], fmt_time(u),
                fmt_time(s), if (is.na(u)) "-" else sprintf("%.1f", u / s)))
  }
}
