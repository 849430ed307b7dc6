# A simulated cohort for the demonstration E-step and the benchmark.
# Four hidden states: 1 to 3 transient, 4 absorbing ("death"), entered at an
# exactly observed time. Three symbols: states 1 to 3 emit symbols 1 and 2
# with misclassification, state 4 emits symbol 3 and nothing else.

cohort_model <- function() {
  q <- matrix(0, 4, 4)
  q[1, 2] <- 0.30; q[1, 4] <- 0.02
  q[2, 1] <- 0.10; q[2, 3] <- 0.25; q[2, 4] <- 0.05
  q[3, 2] <- 0.05; q[3, 4] <- 0.15
  diag(q) <- -rowSums(q)
  emission <- rbind(c(0.90, 0.10, 0), c(0.30, 0.70, 0), c(0.05, 0.95, 0), c(0, 0, 1))
  list(rate = q, emission = emission, init = c(0.7, 0.2, 0.1, 0))
}

simulate_cohort <- function(n_subjects = 200, seed = 2026, max_visits = 10) {
  set.seed(seed)
  model <- cohort_model()
  q <- model$rate
  subjects <- vector("list", n_subjects)
  for (s in seq_len(n_subjects)) {
    # Visit times: irregular gaps; the path is drawn by competing exponentials.
    visits <- cumsum(c(0, 0.3 + rexp(max_visits - 1, 1 / 1.5)))
    state <- sample(4, 1, prob = model$init)
    clock <- 0
    states <- integer(0)
    times <- numeric(0)
    death <- NA_real_
    for (v in visits) {
      while (state != 4) {
        stay <- rexp(1, -q[state, state])
        if (clock + stay > v) break
        clock <- clock + stay
        rates <- q[state, ]
        rates[state] <- 0
        state <- sample(4, 1, prob = rates)
        if (state == 4) death <- clock
      }
      if (state == 4) break
      clock <- v
      states <- c(states, state)
      times <- c(times, v)
    }
    exact <- NULL
    if (!is.na(death)) {
      times <- c(times, death)
      states <- c(states, 4L)
      exact <- length(times)
    }
    codes <- vapply(states, function(k) sample(3, 1, prob = model$emission[k, ]), 1L)
    subjects[[s]] <- list(intervals = diff(times), codes = as.integer(codes), exact_index = exact)
  }
  list(model = model, subjects = subjects)
}
