# Forward-backward of one subject and of a list of subjects, against sums
# over every hidden path.

fb_named <- function(s) {
  qcall("likelihood_list", list(s$trans), list(s$emission), list(s$init), list(s$codes))[[1]]
}

test_that("forward-backward matches sums over all hidden paths", {
  with_zero <- random_subject(3, 4, 3, seed = 21)
  with_zero$emission[2, ] <- c(0, 0.5, 0.5)
  with_zero$codes <- c(1L, 2L, 1L, 3L)
  scaled_init <- random_subject(2, 4, 2, seed = 22)
  scaled_init$init <- scaled_init$init * 3
  # The interval ending at an exact entry carries a matrix that is not
  # stochastic; the recursion takes it as it is.
  not_stochastic <- random_subject(3, 4, 2, seed = 23)
  not_stochastic$trans[[2]] <- not_stochastic$trans[[2]] %*% diag(c(0.3, 0, 1.7))
  cases <- list(
    one_observation = random_subject(2, 1, 2, seed = 11),
    two_states = random_subject(2, 5, 3, seed = 12),
    three_states = random_subject(3, 5, 2, seed = 13),
    one_state = random_subject(1, 3, 2, seed = 14),
    zero_emission = with_zero,
    scaled_init = scaled_init,
    not_stochastic = not_stochastic
  )
  for (name in names(cases)) {
    s <- cases[[name]]
    ref <- brute_forwardback(s$trans, s$emission, s$codes, s$init)
    triple <- qcall("forwardback", s$trans, s$emission, s$codes, s$init)
    record <- fb_named(s)
    expect_null(names(triple))
    expect_identical(names(record), c("logalpha", "logbeta", "LL"))
    expect_identical(unname(record), triple, info = name)
    expect_identical(attributes(record$logalpha), list(dim = c(length(s$codes), length(s$init))))
    expect_identical(attributes(record$LL), NULL)
    expect_equal(record$logalpha, ref$logalpha, tolerance = 1e-12, info = name)
    expect_equal(record$logbeta, ref$logbeta, tolerance = 1e-12, info = name)
    expect_equal(record$LL, ref$LL, tolerance = 1e-12, info = name)
    expect_identical(record$logbeta[length(s$codes), ], rep(0, length(s$init)), info = name)
  }
})

test_that("elements past the last interval are never read", {
  s <- random_subject(2, 3, 2, seed = 31)
  ref <- qcall("forwardback", s$trans, s$emission, s$codes, s$init)
  expect_identical(qcall("forwardback", c(s$trans, list("junk", NULL)), s$emission, s$codes, s$init), ref)
  one <- qcall("forwardback", list(), s$emission, 2L, s$init)
  expect_equal(one[[3]], log(sum(s$init * s$emission[, 2])), tolerance = 1e-14)
  expect_equal(one[[1]], matrix(log(s$init * s$emission[, 2]), 1), tolerance = 1e-14)
  expect_identical(one[[2]], matrix(0, 1, 2))
})

test_that("impossible observations give -Inf and NaN on the log scale", {
  # State i emits only symbol i; nothing emits symbol 3.
  trans <- list(matrix(0.5, 2, 2), matrix(0.5, 2, 2))
  emission <- cbind(diag(2), 0)
  init <- c(0.25, 0.75)
  last <- qcall("forwardback", trans, emission, c(1L, 2L, 3L), init)
  ref <- brute_forwardback(trans, emission, c(1L, 2L, 3L), init)
  expect_equal(last[[1]][1:2, ], ref$logalpha[1:2, ], tolerance = 1e-15)
  expect_identical(last[[1]][3, ], c(NaN, NaN))
  expect_identical(last[[3]], -Inf)
  expect_identical(last[[2]][1:2, ], rbind(c(NaN, NaN), c(-Inf, -Inf)))
  middle <- qcall("forwardback", trans, emission, c(1L, 3L, 2L), init)
  expect_identical(middle[[1]][2:3, ], matrix(NaN, 2, 2))
  expect_identical(middle[[3]], NaN)
  expect_identical(middle[[2]][1, ], c(-Inf, -Inf))
  expect_equal(middle[[2]][2, ], log(c(0.5, 0.5)), tolerance = 1e-15)
})

test_that("forwardback reports bad input in conversion and time order", {
  p <- matrix(c(0.9, 0.2, 0.1, 0.8), 2)
  e <- matrix(c(0.7, 0.1, 0.3, 0.9), 2)
  good <- list(list(p, p), e, c(1L, 2L, 1L), c(0.6, 0.4))
  with_arg <- function(k, value) { a <- good; a[k] <- list(value); a }
  cases <- list(
    list(with_arg(1, new("externalptr")), "could not convert using R function : as.list"),
    list(with_arg(2, c(1, 2)), "not a matrix"),
    list(with_arg(2, matrix("a", 2, 2)), "not compatible with REALSXP"),
    list(with_arg(3, "a"), "not compatible with INTSXP"),
    list(with_arg(4, list(1)), "not compatible with REALSXP"),
    list(list(list(p, p), 1, "a", "b"), "not a matrix"),
    list(list(list(p, p), e, "a", "b"), "not compatible with INTSXP"),
    list(with_arg(3, integer(0)), "Mat::row(): out of bounds"),
    list(with_arg(3, c(1L, 0L, 1L)), "Mat::col(): out of bounds"),
    list(with_arg(3, c(1L, -1L, 1L)), "Mat::col(): out of bounds"),
    list(with_arg(3, c(1L, NA, 1L)), "Mat::col(): out of bounds"),
    list(with_arg(3, c(3L, 1L, 1L)), "Mat::col(): out of bounds"),
    # The bad code at t = 1 comes before the second interval is converted...
    list(list(list(p, "junk"), e, c(1L, 3L, 1L), c(0.6, 0.4)), "Mat::col(): out of bounds"),
    # ...and the interval before the bad code at t = 2.
    list(list(list(p, "junk"), e, c(1L, 1L, 3L), c(0.6, 0.4)), "not a matrix"),
    list(list(list(p, matrix("a", 2, 2)), e, c(1L, 1L, 1L), c(0.6, 0.4)), "not compatible with REALSXP"),
    list(with_arg(1, list(p)), "element 2 of the transition list is missing: the list has 1 element"),
    list(with_arg(1, list()), "element 1 of the transition list is missing: the list has 0 elements"),
    list(with_arg(2, rbind(e, 0.5)), "matrix multiplication: incompatible matrix dimensions: 1x2 and 3x3"),
    list(with_arg(1, list(diag(3), p)), "matrix multiplication: incompatible matrix dimensions: 1x2 and 3x3"),
    list(with_arg(1, list(cbind(p, 0), p)), "matrix multiplication: incompatible matrix dimensions: 1x3 and 2x2")
  )
  for (case in cases) expect_call_error(do.call(qcall, c("forwardback", case[[1]])), case[[2]])
})

test_that("likelihood_list runs every subject on its own", {
  subjects <- list(random_subject(2, 4, 2, seed = 41), random_subject(3, 2, 3, seed = 42),
                   random_subject(2, 1, 2, seed = 43))
  pick <- function(field) lapply(subjects, `[[`, field)
  out <- qcall("likelihood_list", pick("trans"), pick("emission"), pick("init"), pick("codes"))
  expect_identical(attributes(out), NULL)
  expect_length(out, 3)
  for (i in seq_along(subjects)) {
    s <- subjects[[i]]
    expect_identical(unname(out[[i]]), qcall("forwardback", s$trans, s$emission, s$codes, s$init))
  }
  # The codes decide the subject count; nothing else is read without them.
  expect_identical(qcall("likelihood_list", NULL, 1, "junk", list()), list())
  expect_identical(qcall("likelihood_list", NULL, NULL, NULL, NULL), list())
})

test_that("likelihood_list converts each subject's elements in the order 1, 2, 4, 3", {
  s <- random_subject(2, 2, 2, seed = 51)
  good <- list(list(s$trans, s$trans), list(s$emission, s$emission), list(s$init, s$init),
               list(s$codes, s$codes))
  second <- function(...) {
    a <- good
    bad <- list(...)
    for (k in names(bad)) a[[as.integer(k)]][2] <- list(bad[[k]])
    a
  }
  shorten <- function(k) { a <- good; a[[k]] <- a[[k]][1]; a }
  cases <- list(
    list(second(`1` = new("externalptr"), `2` = 1), "could not convert using R function : as.list"),
    list(second(`2` = 1, `4` = "a", `3` = "a"), "not a matrix"),
    list(second(`4` = "a", `3` = "a"), "not compatible with INTSXP"),
    list(second(`3` = "a"), "not compatible with REALSXP"),
    list(second(`4` = c(1L, 5L)), "Mat::col(): out of bounds"),
    list(second(`1` = list()), "element 1 of the transition list is missing: the list has 0 elements"),
    list(shorten(1), "element 2 of argument 1 is missing: the list has 1 element"),
    list(shorten(2), "element 2 of argument 2 is missing: the list has 1 element"),
    list(shorten(3), "element 2 of argument 3 is missing: the list has 1 element"),
    list(c(list(new("externalptr")), good[2:4]), "could not convert using R function : as.list")
  )
  for (case in cases) expect_call_error(do.call(qcall, c("likelihood_list", case[[1]])), case[[2]])
})

test_that("inputs stored as other types give the same numbers, converted at each use", {
  s <- random_subject(3, 4, 2, seed = 81)
  ref <- qcall("forwardback", s$trans, s$emission, s$codes, s$init)
  as_complex <- function(m) m + 0i
  cases <- list(
    transitions = list(lapply(s$trans, as_complex), s$emission, s$codes, s$init),
    emission = list(s$trans, as_complex(s$emission), s$codes, s$init),
    codes_and_init = list(s$trans, s$emission, as.double(s$codes), as_complex(s$init))
  )
  for (name in names(cases)) {
    a <- cases[[name]]
    expect_identical(do.call(qcall, c("forwardback", a)), ref, info = name)
    expect_identical(unname(qcall("likelihood_list", list(a[[1]]), list(a[[2]]), list(a[[4]]), list(a[[3]]))[[1]]),
                     ref, info = name)
  }
  # A transition matrix that loses imaginary parts warns at each of its two
  # conversions, one per pass; the emission matrix once per subject.
  count_warnings <- function(expr) {
    n <- 0
    withCallingHandlers(force(expr), warning = function(w) { n <<- n + 1; invokeRestart("muffleWarning") })
    n
  }
  noisy <- lapply(s$trans, function(m) m + 1e-300i)
  expect_identical(count_warnings(qcall("forwardback", noisy, s$emission, s$codes, s$init)), 6)
  expect_identical(count_warnings(qcall("likelihood_list", list(s$trans, s$trans), list(s$emission + 1e-300i, s$emission),
                                        list(s$init, s$init), list(s$codes, s$codes))), 1)
})
