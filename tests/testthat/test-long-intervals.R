# Uniformization where exp(-mu t) is no normal double: the interval is
# halved and squared back. Every check here uses an independent route.

test_that("P(t) for long intervals is a transition matrix, equal to the spectral one and to the stationary limit", {
  generators <- long_interval_generators()
  cases <- expand.grid(q = names(generators), x = c(1e3, 1e6, 1e12, 1e300), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    q <- generators[[cases$q[k]]]
    t <- cases$x[k] / max(-diag(q))
    label <- paste(cases$q[k], "at mu t =", cases$x[k])
    p <- qcall("mat_exp_eigen", make_record(q, TRUE), t)
    expect_true(all(is.finite(p)) && all(p >= 0), label = label)
    expect_lt(max(abs(rowSums(p) - 1)), 1e-12, label = label)
    spectral <- make_record(q, FALSE)
    if (spectral_sound(spectral, t))
      expect_lt(max(abs(p - qcall("mat_exp_eigen", spectral, t))), 1e-12, label = label)
    gap <- sort(abs(Re(spectral$values)))[2]
    if (cases$q[k] != "absorbing" && gap * t > 100)
      expect_lt(max(abs(p - rep(1, nrow(q)) %o% stationary_distribution(q))), 1e-12, label = label)
  }
})

test_that("the long-interval route starts exactly where exp(-mu t) leaves the normal range", {
  # Below the switch the series still stops at a Poisson mass of 1e-9, so
  # rows fall short of 1 by that mass; above it nothing is left out.
  q <- long_interval_generators()$even
  switch_at <- -log(.Machine$double.xmin)
  rec <- make_record(q, TRUE)
  for (x in c(708.3, switch_at - 1e-9, switch_at + 1e-9, 708.5)) {
    p <- qcall("mat_exp_eigen", rec, x / 4)
    short <- 1 - rowSums(p)
    if (x < switch_at) expect_true(all(short > 1e-10 & short <= 1e-9), label = paste("x =", x))
    else expect_lt(max(abs(short)), 1e-15, label = paste("x =", x))
    expect_lt(max(abs(p - qcall("mat_exp_eigen", make_record(q, FALSE), x / 4))), 1e-9)
  }
})

test_that("the transposed generator gives the transposed P(t) and integral, and the per-subject lists the same matrices", {
  q <- random_rate_matrix(4, 21)
  mu <- max(-diag(q))
  set.seed(25)
  b <- runif(4) %o% runif(4, -1, 1)
  for (x in c(2e3, 1e300)) {
    p <- qcall("mat_exp_eigen", make_record(q, TRUE), x / mu)
    expect_lt(max(abs(qcall("mat_exp_eigen", make_record(t(q), TRUE), x / mu) - t(p))), 1e-12)
    # The integral for Q^T and B is the transpose of the one for Q and B^T.
    expect_lt(rel_err(qcall("uniformization_mean_R", x / mu, b, t(q)),
                      t(qcall("uniformization_mean_R", x / mu, t(b), q))), 1e-12)
    lists <- qcall("trans_probs_all", list(make_record(q, TRUE)), list(c(x / mu, 1)), list(NULL))
    expect_identical(lists[[1]][[1]], p)
  }
})

test_that("the long-interval integral matches the Van Loan block matrix for any weights and generator", {
  q <- random_rate_matrix(4, 22)
  set.seed(23)
  rank_one <- runif(4, -1, 1) %o% runif(4)
  weights <- list(rank_one = rank_one, occupancy = diag(c(0, 1, 0, 0)),
                  jumps = q * all_jumps(4), dense = matrix(runif(16, -1, 1), 4))
  # Q, its transpose, and Q with a slow leak out of every state (rows
  # summing to -0.01: P(t) decays and no sums are kept at 1).
  rates <- list(generator = q, transposed = t(q), leaking = q - diag(0.01, 4))
  for (x in c(800, 3000)) {
    for (rn in names(rates)) {
      rate <- rates[[rn]]
      t <- x / max(-diag(rate))
      for (nm in names(weights)) {
        b <- weights[[nm]]
        got <- qcall("uniformization_mean_R", t, b, rate)
        expect_lt(rel_err(got, van_loan(rate, b, t)), 1e-11, label = paste(rn, nm, "at mu t =", x))
      }
    }
  }
})

test_that("long-interval first moments agree with the spectral ones and grow as t Pi B Pi", {
  generators <- long_interval_generators()
  for (nm in c("even", "fast", "stiff", "two")) {
    q <- generators[[nm]]
    n <- nrow(q)
    mu <- max(-diag(q))
    pi_row <- stationary_distribution(q)
    limit <- rep(1, n) %o% pi_row
    for (x in c(1e3, 1e6, 1e12, 1e300)) {
      t <- x / mu
      label <- paste(nm, "at mu t =", x)
      spectral <- make_record(q, FALSE)
      rewards <- qcall("joint_mean_markov_rewards", 1L, t, make_record(q, TRUE))
      jumps <- qcall("joint_mean_markov_jumps", make_record(q, TRUE), all_jumps(n), t)
      if (spectral_sound(spectral, t)) {
        expect_lt(rel_err(rewards, qcall("joint_mean_markov_rewards", 1L, t, spectral)), 1e-11, label = label)
        expect_lt(rel_err(jumps, qcall("joint_mean_markov_jumps", spectral, all_jumps(n), t)), 1e-11, label = label)
      }
      if (x == 1e300) {
        expect_lt(rel_err(rewards / t, limit %*% diag(c(1, rep(0, n - 1))) %*% limit), 1e-12, label = label)
        expect_lt(rel_err(jumps / t, limit %*% (q * all_jumps(n)) %*% limit), 1e-12, label = label)
      }
    }
  }
})

test_that("long intervals fail with the same messages as short ones", {
  q <- random_rate_matrix(3, 24)
  rec <- make_record(q, TRUE)
  cases <- list(
    list("uniformization_mean_R", list(matrix(1, 2, 3), q), "addition: incompatible matrix dimensions: 3x3 and 2x3"),
    list("uniformization_mean_R", list(diag(2), q), "addition: incompatible matrix dimensions: 2x2 and 3x3"),
    list("uniformization_mean_R", list(diag(3), matrix(0, 0, 3)), "max(): object has no elements"),
    list("mat_exp_eigen", list(modify_record(rec, rate = q[1:2, ])), "addition: incompatible matrix dimensions: 3x3 and 2x3"),
    list("mat_exp_eigen", list(modify_record(rec, rate = matrix(0, 0, 0))), "max(): object has no elements")
  )
  for (t in c(1, 1e300)) {
    for (cs in cases) {
      args <- if (cs[[1]] == "mat_exp_eigen") c(cs[[2]], t) else c(list(t), cs[[2]])
      expect_call_error(do.call(qcall, c(cs[[1]], args)), cs[[3]])
    }
  }
})

test_that("t = 1e300 returns from a child process", {
  child <- run_child(c(
    "q <- rbind(c(-3, 1, 2), c(1, -2, 1), c(2, 2, -4))",
    "rec <- qcall('eigen_decomp_list', list(q))[[1]]",
    "rec$replicate <- TRUE",
    "p <- qcall('mat_exp_eigen', rec, 1e300); s <- qcall('uniformization_mean_R', 1e300, diag(3), q)",
    "cat(max(abs(rowSums(p) - 1)) < 1e-12, all(is.finite(s)), '\\n')"), timeout = 60)
  expect_child_line(child, "TRUE TRUE ")
})

test_that("a long uniformized call stops on an interrupt", {
  # Every block grows as exp(u) until it overflows, so the squarings never
  # settle: the call would run for minutes unless the interrupt is seen.
  got <- interrupt_child("q <- kronecker(diag(500), rbind(c(-1, 2), c(2, -1)))",
                         list(integral = "qcall('uniformization_mean_R', 1e300, diag(1000), q)"))
  expect_identical(got, c("integral interrupted", "still alive"))
})
