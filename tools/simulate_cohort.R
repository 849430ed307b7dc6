# A simulated cohort, shared by the demonstration E-step and the benchmark.
#
# Subjects move between three living states (healthy, mild, severe) and an
# absorbing state (dead); they are seen at irregular visits, where the
# living states show one of two symbols (low, high). A death is recorded
# exactly when it happens, as an observation of the third symbol that only
# the dead state emits.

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

# The E-step's inputs for n_subjects simulated subjects, with the simulated
# truth beside them.
simulate_cohort <- function(n_subjects, seed = 20261221) {
  set.seed(seed)
  cohort <- replicate(n_subjects, simulate_subject(), simplify = FALSE)
  pairs <- which(rate > 0, arr.ind = TRUE)
  pairs <- pairs[order(pairs[, 1], pairs[, 2]), , drop = FALSE]
  storage.mode(pairs) <- "integer"
  list(cohort = cohort,
       lengths = lapply(cohort, `[[`, "lengths"),
       codes = lapply(cohort, `[[`, "codes"),
       exact = lapply(cohort, function(s) s$exact),
       emissions = rep(list(unname(emission)), n_subjects),
       initials = rep(list(initial), n_subjects),
       pairs = pairs)
}
