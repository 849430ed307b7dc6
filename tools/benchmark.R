# Times the calls of one E-step on a simulated cohort, on both routes of
# "replicate", plus one second-moment array, and reports the peak memory of
# the process. Run with `make bench`; never part of the tests.
suppressPackageStartupMessages(library(quorel))
source("tools/simulate_cohort.R")

n_subjects <- as.integer(Sys.getenv("QUOREL_BENCH_SUBJECTS", "1000"))
sim <- simulate_cohort(n_subjects, seed = 7)
qc <- function(name, ...) .Call(name, ..., PACKAGE = "quorel")
intervals <- sim$lengths
codes <- sim$codes
exact <- sim$exact
emissions <- sim$emissions
inits <- sim$initials
pairs <- sim$pairs
q <- unname(rate)

timed <- function(label, expr, reps = 3) {
  call <- substitute(expr)
  where <- parent.frame()
  best <- Inf
  for (r in seq_len(reps)) best <- min(best, system.time(value <- eval(call, where))[["elapsed"]])
  cat(sprintf("%-44s %9.4f s\n", label, best))
  invisible(value)
}

cat(sprintf("%d subjects, %d intervals, %d states\n\n", n_subjects,
            sum(lengths(intervals)), n_states))
for (replicate in c(FALSE, TRUE)) {
  cat(if (replicate) "uniformization route\n" else "spectral route\n")
  rec <- qc("eigen_decomp_list", list(q))[[1]]
  rec$replicate <- replicate
  records <- rep(list(rec), n_subjects)
  timed("eigen_decomp_list (one matrix)", qc("eigen_decomp_list", list(q)), reps = 20)
  tp <- timed("trans_probs_all", qc("trans_probs_all", records, intervals, exact))
  fb <- timed("likelihood_list", qc("likelihood_list", tp, emissions, inits, codes))
  timed("E_step_emission_init_all",
        qc("E_step_emission_init_all", fb, codes, n_states, n_symbols, n_subjects))
  timed("dur_loop", qc("dur_loop", fb, intervals, records, codes, emissions, exact, n_states, dead))
  timed("trans_loop", qc("trans_loop", fb, intervals, records, codes, emissions, exact, n_states, dead, pairs))
  cat("\n")
}
rec <- qc("eigen_decomp_list", list(q))[[1]]
long <- intervals[[which.max(lengths(intervals))]]
timed("joint_trans_trans_times (one subject)",
      qc("joint_trans_trans_times", long, 0L, 1L, 1L, 2L, 3L, rec, NULL))

status <- readLines("/proc/self/status")
cat("\npeak resident memory:", trimws(sub("VmHWM:", "", grep("^VmHWM", status, value = TRUE))), "\n")
