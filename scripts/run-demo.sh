#!/bin/sh
# Builds the project and runs the demonstration on a simulated carrier board.
set -e
. "$(dirname "$0")/common.sh"
vhl_require_packages

dir="$VHL_TOP/build"
vhl_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVHL_BUILD_TESTS=OFF
VHL_SIM_BOARDS="$VHL_TOP/sim/boards/demo-board.txt" \
    "$VHL_TOP/tests/support/run-isolated.sh" "$dir/sim/vhl-simdemo"
