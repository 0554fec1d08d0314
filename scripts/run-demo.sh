#!/bin/sh
# Builds the project and runs the ARINC 429 loop-back demonstration against an
# emulated box on 127.0.0.1 (the box program runs beside it, listed in a
# private device registry). "run-demo.sh simboard" runs the demonstration on a
# simulated carrier board instead.
set -e
. "$(dirname "$0")/common.sh"
vhl_require_packages

dir="$VHL_TOP/build"
vhl_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVHL_BUILD_TESTS=OFF
if [ "$1" = simboard ]; then
    VHL_SIM_BOARDS="$VHL_TOP/sim/boards/demo-board.txt" \
        "$VHL_TOP/tests/support/run-isolated.sh" "$dir/sim/vhl-simdemo"
else
    "$VHL_TOP/tests/support/run-isolated.sh" sh "$VHL_TOP/sim/demo/box-loopback.sh" "$dir"
fi
