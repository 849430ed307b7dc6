# Times the calls of one E-step on a simulated cohort, on both routes of
# "replicate", plus one second-moment array, and reports the peak memory of
# the process. Run with `make bench`; never part of the tests.
suppressPackageStartupMessages(library(quorel))
source("tools/simulate_cohort.R")

n_subjects <- as.integer(Sys.getenv("QUOREL_BENCH_SUBJECTS", "1000"))
cohort <- simulate_cohort(n_subjects, seed = 7)
model <- cohort$model
subjects <- cohort$subjects
qc <- function(name, ...) .Call(name, ..., PACKAGE = "quorel")

intervals <- lapply(subjects, `[[`, "intervals")
codes <- lapply(subjects, `[[`, "codes")
exact <- lapply(subjects, `[[`, "exact_index")
emissions <- rep(list(model$emission), n_subjects)
inits <- rep(list(model$init), n_subjects)
pairs <- which(model$rate > 0, arr.ind = TRUE)
storage.mode(pairs) <- "integer"

timed <- function(label, expr, reps = 3) {
  best <- Inf
  for (r in seq_len(reps)) best <- min(best, system.time(value <- force(expr))[["elapsed"]])
  cat(sprintf("%-44s %9.4f s\n", label, best))
  invisible(value)
}

cat(sprintf("%d subjects, %d intervals, %d states\n\n", n_subjects,
            sum(lengths(intervals)), nrow(model$rate)))
for (replicate in c(FALSE, TRUE)) {
  cat(if (replicate) "uniformization route\n" else "spectral route\n")
  rec <- qc("eigen_decomp_list", list(model$rate))[[1]]
  rec$replicate <- replicate
  records <- rep(list(rec), n_subjects)
  timed("eigen_decomp_list (one matrix)", qc("eigen_decomp_list", list(model$rate)), reps = 20)
  tp <- timed("trans_probs_all", qc("trans_probs_all", records, intervals, exact))
  fb <- timed("likelihood_list", qc("likelihood_list", tp, emissions, inits, codes))
  timed("E_step_emission_init_all",
        qc("E_step_emission_init_all", fb, codes, 4L, 3L, as.integer(n_subjects)))
  timed("dur_loop", qc("dur_loop", fb, intervals, records, codes, emissions, exact, 4L, 4L))
  timed("trans_loop", qc("trans_loop", fb, intervals, records, codes, emissions, exact, 4L, 4L, pairs))
  cat("\n")
}
rec <- qc("eigen_decomp_list", list(model$rate))[[1]]
long <- intervals[[which.max(lengths(intervals))]]
timed("joint_trans_trans_times (one subject)",
      qc("joint_trans_trans_times", long, 0L, 1L, 1L, 2L, 3L, rec, NULL))

status <- readLines("/proc/self/status")
cat("\npeak resident memory:", trimws(sub("VmHWM:", "", grep("^VmHWM", status, value = TRUE))), "\n")
