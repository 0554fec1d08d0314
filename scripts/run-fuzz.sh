#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang++ and runs each one for a
# bounded time from its seed corpus fuzz/seeds/<target>/.
#   sh scripts/run-fuzz.sh [seconds per target, default 60] [build dir, default build-fuzz]
# New inputs collect in <build dir>/corpus/<target>/, crash reproducers in
# <build dir>/artifacts/<target>/; keep a reproducer as a named seed file and
# as a regression case of the test suite.
set -e
. "$(dirname "$0")/common.sh"
vhl_require_packages clang libclang-rt-14-dev

vhl_fuzz "${1:-60}" "${2:-"$VHL_TOP/build-fuzz"}"
