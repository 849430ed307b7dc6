#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are
# missing. `setup.sh bench` adds the benchmark's peer (msm), which nothing
# else needs.
set -euo pipefail
pkgs="r-base-dev r-cran-rcpp r-cran-rcpparmadillo r-cran-testthat r-cran-expm"
if [ "${1:-}" = "bench" ]; then pkgs="$pkgs r-cran-msm"; fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
