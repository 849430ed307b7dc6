# Throws mutated valid calls at every entry point and reports
# "N calls, K crashes, H hangs". Run with `make fuzz` (not part of the tests).
#
# The parent runs the calls in batches, each batch in a child Rscript capped
# at 6 GB of virtual memory. Before each call the child writes its number to
# a progress file, so a child that dies (a crash) or stops answering (a
# hang) names the call that did it; the parent records it and starts a new
# child after that call. Inside the child every call has a 10 s watchdog
# (setTimeLimit, which the library's interrupt checks honour); the batch's
# own time limit is the backstop for a loop that never checks.
#
#   Rscript tools/fuzz.R [calls] [seed]

args <- commandArgs(trailingOnly = TRUE)

mem_cap_mb <- 6144
call_limit_s <- 10
batch_size <- 250

# ---- the calls ----------------------------------------------------------

fixtures <- function() {
  qc <- function(name, ...) .Call(name, ..., PACKAGE = "quorel")
  q <- matrix(c(-0.5, 0.2, 0, 0.3, -0.4, 0, 0.2, 0.2, 0), 3, 3)
  rec <- qc("eigen_decomp_list", list(q))[[1]]
  rec_u <- rec
  rec_u$replicate <- TRUE
  e <- matrix(c(0.9, 0.3, 0, 0.1, 0.7, 0, 0, 0, 1), 3, 3)
  lengths <- list(c(0.5, 1.2, 0.3), c(2, 0.7), numeric(0))
  codes <- list(c(1L, 2L, 2L, 3L), c(1L, 1L, 2L), 2L)
  exact <- list(4L, NULL, NULL)
  recs <- list(rec, rec_u, rec)
  emissions <- rep(list(e), 3)
  inits <- rep(list(c(0.6, 0.4, 0)), 3)
  tp <- qc("trans_probs_all", recs, lengths, exact)
  fb <- qc("likelihood_list", tp, emissions, inits, codes)
  moments <- lapply(1:3, function(k) qc("joint_mean_markov_rewards", 1L, lengths[[1]][k], rec))
  list(q = q, rec = rec, rec_u = rec_u, e = e, lengths = lengths, codes = codes, exact = exact,
       recs = recs, emissions = emissions, inits = inits, tp = tp, fb = fb, moments = moments,
       pairs = matrix(c(1L, 2L, 1L, 2L, 1L, 3L, 2L, 3L), ncol = 2, byrow = TRUE))
}

valid_calls <- function(f) {
  l1 <- f$lengths[[1]]
  list(
    list("eigen_decomp_list", list(f$q)),
    list("eigen_decomp_list_old", list(f$q)),
    list("mat_exp_eigen", f$rec, 0.7),
    list("trans_probs_all", f$recs, f$lengths, f$exact),
    list("uniformization_mean_R", 0.7, diag(3), f$q),
    list("joint_mean_markov_jumps", f$rec, matrix(c(0, 1, 0, 0, 0, 0, 0, 0, 0), 3), 0.7),
    list("joint_mean_markov_rewards", 2L, 0.7, f$rec),
    list("test_joint_means", f$rec),
    list("forwardback", f$tp[[1]], f$e, f$codes[[1]], f$inits[[1]]),
    list("likelihood_list", f$tp, f$emissions, f$inits, f$codes),
    list("E_step_emission_init_all", f$fb, f$codes, 3L, 3L, 3L),
    list("multinom_hessian", matrix(c(0.2, 0.8, 0.5, 0.5), 2), runif(8), c(2L, 2L, 2L), c(3, 4)),
    list("get_mean", f$moments, f$codes[[1]], f$fb[[1]]$logalpha, f$fb[[1]]$logbeta, f$fb[[1]]$LL, f$e),
    list("dur_times", 2L, list(l1), list(f$rec), 3L, list(4L), 3L),
    list("trans_times", 1L, 2L, list(l1), list(f$rec_u), 3L, list(4L), 3L),
    list("dur_loop", f$fb, f$lengths, f$recs, f$codes, f$emissions, f$exact, 3L, 3L),
    list("trans_loop", f$fb, f$lengths, f$recs, f$codes, f$emissions, f$exact, 3L, 3L, f$pairs),
    list("joint_dur_dur_times", l1, 0L, 1L, 2L, f$rec, 4L),
    list("joint_trans_dur_times", l1, 0L, 0L, 1L, 2L, f$rec, 4L),
    list("joint_trans_trans_times", l1, 0L, 1L, 1L, 2L, 2L, f$rec, 4L)
  )
}

hostile_values <- function() {
  list(NULL, NA, NA_integer_, NA_real_, NaN, Inf, -Inf, 0L, -1L, 1L, 2L, 3L, 4L,
       .Machine$integer.max, -.Machine$integer.max, 1e9, 4e4, 2e4, 1e300, -1e300, 2^31, 0.5,
       "a", TRUE, FALSE, 1 + 1i, as.raw(1), list(), list(NULL), list(list()), numeric(0),
       integer(0), matrix(numeric(0), 0, 0), matrix(numeric(0), 0, 3), matrix("a", 3, 3),
       array(0, c(3, 3, 2)), data.frame(a = 1:3), quote(f()), as.name("x"), function() 1,
       new.env(), seq_len(2^32), seq_len(1e6), matrix(NaN, 3, 3), matrix(1e308, 3, 3),
       matrix(-1e308, 3, 3), diag(3), diag(2), diag(4), matrix(1:9, 3), matrix(1 + 0i, 3, 3),
       c(1, 2), c(1e10, -1e10), structure(1:4, dim = c(2L, 2L)), 1:3, c(0L, 0L, .Machine$integer.max),
       c(50000L, 0L, 0L), rep(list(NULL), 5), structure(list(1), names = "rate"))
}

# One mutation of value x, at any depth of a list.
mutate <- function(x, pool, depth = 0) {
  choice <- sample(8, 1)
  if (is.list(x) && length(x) > 0 && depth < 3 && choice <= 4) {
    k <- sample(length(x), 1)
    kind <- sample(6, 1)
    if (kind == 1) return(x[-k])                                   # drop an element
    if (kind == 2) { x[k] <- list(mutate(x[[k]], pool, depth + 1)); return(x) }
    if (kind == 3) { names(x)[k] <- sample(c("", "Rate", "values", "rate", NA), 1); return(x) }
    if (kind == 4) return(unname(x))
    if (kind == 5) return(c(x, x))
    return(rev(x))
  }
  if (is.numeric(x) && length(x) > 0 && choice <= 6) {
    kind <- sample(6, 1)
    if (kind == 1) { x[sample(length(x), 1)] <- sample(c(NA, NaN, Inf, -Inf, 1e300, -1, 0), 1); return(x) }
    if (kind == 2) return(x * sample(c(-1, 1e10, 1e300, 0), 1))
    if (kind == 3) { dim(x) <- NULL; return(x) }
    if (kind == 4 && length(x) >= 2) return(x[-1])
    if (kind == 5) return(c(x, x))
    if (is.matrix(x)) return(t(x))
    return(x)
  }
  pool[[sample(length(pool), 1)]]
}

# Call i of the run with this seed, as a list (name, arguments).
make_call <- function(i, seed, calls, pool) {
  set.seed(seed + i)
  call <- calls[[sample(length(calls), 1)]]
  n_args <- length(call) - 1
  # A mutation that R itself cannot build (expanding a long vector) is
  # dropped.
  for (m in seq_len(sample(3, 1))) {
    a <- 1 + sample(n_args, 1)
    mutated <- tryCatch(list(mutate(call[[a]], pool)), error = function(e) NULL)
    if (!is.null(mutated)) call[a] <- mutated
  }
  call
}

run_child <- function(start, count, seed, progress, log) {
  suppressPackageStartupMessages(library(quorel))
  f <- fixtures()
  calls <- valid_calls(f)
  pool <- hostile_values()
  sink(nullfile())
  on.exit(sink())
  for (i in seq(start, length.out = count)) {
    call <- make_call(i, seed, calls, pool)
    cat(i, call[[1]], "\n", file = progress, append = TRUE)
    outcome <- tryCatch({
      setTimeLimit(elapsed = call_limit_s, transient = TRUE)
      suppressWarnings(do.call(.Call, c(call, PACKAGE = "quorel")))
      "ok"
    }, error = function(e) {
      if (grepl("reached elapsed time limit", conditionMessage(e), fixed = TRUE)) "hang" else "error"
    })
    setTimeLimit(elapsed = Inf)
    if (outcome == "hang") cat("hang", i, call[[1]], "\n", file = log, append = TRUE)
  }
  cat("done\n", file = progress, append = TRUE)
}

# Rscript tools/fuzz.R --show I [seed]: prints call I, to reproduce a finding.
if (length(args) >= 2 && args[1] == "--show") {
  suppressPackageStartupMessages(library(quorel))
  seed <- if (length(args) >= 3) as.integer(args[3]) else 20261221L
  calls <- valid_calls(fixtures())
  pool <- hostile_values()
  str(make_call(as.integer(args[2]), seed, calls, pool))
  quit(status = 0)
}

if (length(args) >= 1 && args[1] == "--child") {
  run_child(as.integer(args[2]), as.integer(args[3]), as.integer(args[4]), args[5], args[6])
  quit(status = 0)
}

# ---- the parent ---------------------------------------------------------

n_calls <- if (length(args) >= 1) as.integer(args[1]) else 10000L
seed <- if (length(args) >= 2) as.integer(args[2]) else 20261221L
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
rscript <- file.path(R.home("bin"), "Rscript")
work <- tempfile("fuzz")
dir.create(work)
log <- file.path(work, "log")
invisible(file.create(log))

crashes <- character(0)
hangs <- character(0)
next_call <- 1L
started <- proc.time()[["elapsed"]]
while (next_call <= n_calls) {
  count <- min(batch_size, n_calls - next_call + 1L)
  progress <- file.path(work, "progress")
  unlink(progress)
  command <- sprintf("ulimit -v %d; exec %s --vanilla %s --child %d %d %d %s %s > %s 2>&1",
                     mem_cap_mb * 1024L, shQuote(rscript), shQuote(script), next_call, count, seed,
                     shQuote(progress), shQuote(log), shQuote(file.path(work, "child.out")))
  status <- suppressWarnings(system2("bash", c("-c", shQuote(command)),
                                     timeout = 30 + 2 * call_limit_s))
  lines <- if (file.exists(progress)) trimws(readLines(progress)) else character(0)
  if (length(lines) > 0 && lines[length(lines)] == "done") {
    next_call <- next_call + count
    next
  }
  last_line <- if (length(lines) > 0) strsplit(lines[length(lines)], " ")[[1]] else c(next_call, "?")
  last <- as.integer(last_line[1])
  what <- paste(last_line[-1], collapse = " ")
  tail_out <- paste(utils::tail(readLines(file.path(work, "child.out")), 3), collapse = " | ")
  if (identical(status, 124L)) {
    # The batch ran out of time: a hang only if its last call had been
    # running for longer than a call may.
    stuck <- as.numeric(Sys.time()) - as.numeric(file.mtime(progress))
    if (stuck < call_limit_s) {
      next_call <- last
      next
    }
    hangs <- c(hangs, sprintf("hang %d %s: no answer for %.0f s", last, what, stuck))
  } else {
    crashes <- c(crashes, sprintf("crash %d %s: the child ended with status %d: %s", last, what, status,
                                  tail_out))
  }
  next_call <- last + 1L
}
hangs <- c(hangs, readLines(log))
for (line in c(crashes, hangs)) cat(line, "\n")
cat(sprintf("%d calls, %d crashes, %d hangs (%.0f s)\n", n_calls, length(crashes), length(hangs),
            proc.time()[["elapsed"]] - started))
quit(status = if (length(crashes) + length(hangs) > 0) 1 else 0)
