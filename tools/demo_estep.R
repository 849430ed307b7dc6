# One E-step of a continuous-time hidden Markov model on a simulated cohort.
#
# Subjects move between three living states (healthy, mild, severe) and an
# absorbing state (dead); they are seen at irregular visits, where the
# living states show one of two symbols (low, high). A death is recorded
# exactly when it happens, as an observation of the third symbol that only
# the dead state emits. The E-step runs at the parameters that generated
# the data, so its expected counts can be set beside the simulated truth.
#
# Run with `make demo` (the package installed in .rlib).
suppressPackageStartupMessages(library(quorel))
q_call <- function(name, ...) .Call(name, ..., PACKAGE = "quorel")

set.seed(20261221)
states <- c("healthy", "mild", "severe", "dead")
symbols <- c("low", "high", "death")
n_states <- length(states)
n_symbols <- length(symbols)
dead <- 4L

rate <- matrix(0, n_states, n_states, dimnames = list(states, states))
rate["healthy", "mild"] <- 0.30
rate["healthy", "dead"] <- 0.02
rate["mild", "healthy"] <- 0.20
rate["mild", "severe"] <- 0.25
rate["mild", "dead"] <- 0.05
rate["severe", "mild"] <- 0.10
rate["severe", "dead"] <- 0.25
diag(rate) <- -rowSums(rate)

emission <- rbind(healthy = c(0.85, 0.15, 0),
                  mild    = c(0.45, 0.55, 0),
                  severe  = c(0.10, 0.90, 0),
                  dead    = c(0, 0, 1))
colnames(emission) <- symbols
initial <- c(0.70, 0.25, 0.05, 0)

# One subject: a path of the chain over the planned visits; a death before
# the last visit ends the record with an exactly timed observation.
simulate_subject <- function() {
  n_visits <- sample(1:8, 1)
  visits <- c(0, cumsum(runif(n_visits - 1, 0.25, 2.5)))
  end <- visits[n_visits]
  jump_times <- 0
  path <- state <- sample(n_states, 1, prob = initial)
  now <- 0
  while (state != dead) {
    now <- now + rexp(1, -rate[state, state])
    if (now > end) break
    state <- sample(n_states, 1, prob = pmax(rate[state, ], 0))
    jump_times <- c(jump_times, now)
    path <- c(path, state)
  }
  died <- state == dead
  times <- if (died) c(visits[visits < now], now) else visits
  at_times <- path[findInterval(times, jump_times)]
  codes <- vapply(at_times, function(s) sample(n_symbols, 1, prob = emission[s, ]), 1L)
  stay <- diff(c(jump_times, times[length(times)]))
  jumps <- table(factor(path[-length(path)], seq_len(n_states)), factor(path[-1], seq_len(n_states)))
  list(lengths = diff(times), codes = codes, exact = if (died) length(times) else NULL,
       time_in = vapply(seq_len(n_states), function(s) sum(stay[path == s]), 0),
       jumps = unclass(jumps), first = path[1])
}

n_subjects <- 200L
cohort <- replicate(n_subjects, simulate_subject(), simplify = FALSE)
lengths <- lapply(cohort, `[[`, "lengths")
codes <- lapply(cohort, `[[`, "codes")
exact <- lapply(cohort, function(s) s$exact)
emissions <- rep(list(unname(emission)), n_subjects)
initials <- rep(list(initial), n_subjects)
pairs <- which(rate > 0, arr.ind = TRUE)
pairs <- pairs[order(pairs[, 1], pairs[, 2]), , drop = FALSE]
storage.mode(pairs) <- "integer"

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
