#!/bin/sh
# Builds and runs the remote-access benchmark; an optional argument gives the
# number of single-word rounds. The USB shims bind the stand-in vendor
# libraries of the build through LD_LIBRARY_PATH.
set -e
. "$(dirname "$0")/common.sh"
vhl_require_packages

dir="$VHL_TOP/build-bench"
vhl_build "$dir" -DCMAKE_BUILD_TYPE=Release -DVHL_BUILD_TESTS=OFF
LD_LIBRARY_PATH="$dir/sim/usb${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$VHL_TOP/tests/support/run-isolated.sh" "$dir/bench/bench_remote" "$@"
