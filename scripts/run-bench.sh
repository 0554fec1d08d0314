#!/bin/sh
# Builds and runs the remote-access benchmark; an optional argument gives the
# number of single-word rounds.
set -e
. "$(dirname "$0")/common.sh"
vhl_require_packages

dir="$VHL_TOP/build-bench"
vhl_build "$dir" -DCMAKE_BUILD_TYPE=Release -DVHL_BUILD_TESTS=OFF
"$VHL_TOP/tests/support/run-isolated.sh" "$dir/bench/bench_remote" "$@"
