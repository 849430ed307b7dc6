# One E-step of a continuous-time hidden Markov model on a simulated cohort
# (see simulate_cohort.R). The E-step runs at the parameters that generated
# the data, so its expected counts can be set beside the simulated truth.
#
# Run with `make demo` (the package installed in .rlib).
suppressPackageStartupMessages(library(quorel))
q_call <- function(name, ...) .Call(name, ..., PACKAGE = "quorel")

source("tools/simulate_cohort.R")
n_subjects <- 200L
sim <- simulate_cohort(n_subjects)
cohort <- sim$cohort
lengths <- sim$lengths
codes <- sim$codes
exact <- sim$exact
emissions <- sim$emissions
initials <- sim$initials
pairs <- sim$pairs
# The E-step, call after call, every result back in R before the next.
started <- proc.time()[["elapsed"]]
records <- rep(q_call("eigen_decomp_list", list(unname(rate))), n_subjects)
transitions <- q_call("trans_probs_all", records, lengths, exact)
forwardback <- q_call("likelihood_list", transitions, emissions, initials, codes)
counts <- q_call("E_step_emission_init_all", forwardback, codes, n_states, n_symbols, n_subjects)
durations <- q_call("dur_loop", forwardback, lengths, records, codes, emissions, exact,
                    n_states, dead)
transition_counts <- q_call("trans_loop", forwardback, lengths, records, codes, emissions, exact,
                            n_states, dead, pairs)
elapsed <- proc.time()[["elapsed"]] - started

# Summary.
n_obs <- sum(lengths(codes))
n_once <- sum(lengths(lengths) == 0)
n_exact <- sum(!vapply(exact, is.null, TRUE))
span <- sum(unlist(lengths))
cat("quorel: one E-step on a simulated cohort\n")
cat(sprintf("  %d subjects, %d observations (%d subjects seen once, %d deaths timed exactly)\n",
            n_subjects, n_obs, n_once, n_exact))
cat(sprintf("  %d hidden states (%s absorbing), %d symbols; E-step took %.2f s\n\n",
            n_states, states[dead], n_symbols, elapsed))
cat(sprintf("Total log-likelihood: %.4f\n\n",
            sum(vapply(forwardback, function(f) f$LL, 0))))

cat("Time in each state, summed over subjects:\n")
time_table <- data.frame(expected = rowSums(durations),
                         simulated = rowSums(sapply(cohort, `[[`, "time_in")),
                         row.names = states)
print(round(time_table, 2))
cat(sprintf("  (expected total %.4f, observed span %.4f)\n\n", sum(durations), span))

cat("Transitions, summed over subjects:\n")
true_jumps <- Reduce(`+`, lapply(cohort, `[[`, "jumps"))
summed <- apply(transition_counts, c(1, 2), sum)
trans_table <- data.frame(from = states[pairs[, 1]], to = states[pairs[, 2]],
                          expected = round(summed[pairs], 2), simulated = true_jumps[pairs])
print(trans_table, row.names = FALSE)
cat("\n")

cat("Initial states, summed over subjects:\n")
init_table <- data.frame(expected = rowSums(counts$init_array),
                         simulated = tabulate(sapply(cohort, `[[`, "first"), n_states),
                         row.names = states)
print(round(init_table, 2))
cat("\n")

cat("Emissions, summed over subjects (expected count of each state emitting each symbol):\n")
emitted <- apply(counts$emission_array, c(1, 2), sum)
dimnames(emitted) <- list(states, symbols)
print(round(emitted, 2))
cat(sprintf("  (total %.4f over %d observations)\n", sum(emitted), n_obs))
