# quorel: set-up, build, tests and the demonstration E-step.
LIB := $(CURDIR)/.rlib
R_ENV := R_LIBS=$(LIB) MAKEFLAGS=-j$(shell nproc)
FUZZ_CALLS ?= 10000

.PHONY: setup install test demo check bench fuzz clean

setup:
	bash tools/setup.sh

install: setup
	mkdir -p $(LIB)
	$(R_ENV) R CMD INSTALL --no-multiarch --preclean -l $(LIB) . > $(LIB)/install.log 2>&1 || (cat $(LIB)/install.log; exit 1)

test: install
	$(R_ENV) Rscript tools/run_tests.R

demo: install
	$(R_ENV) Rscript tools/demo_estep.R

check: setup
	R CMD build . && R_LIBS=$(LIB) _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual quorel_*.tar.gz

fuzz: install
	$(R_ENV) Rscript tools/fuzz.R $(FUZZ_CALLS)

bench: install
	bash tools/setup.sh bench
	$(R_ENV) Rscript tools/benchmark.R

clean:
	rm -rf $(LIB) quorel.Rcheck quorel_*.tar.gz
	find src -name '*.o' -delete; rm -f src/*.so
