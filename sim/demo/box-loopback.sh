#!/bin/sh
# The ARINC 429 loop-back against an emulated box: two 429 modules whose
# channel 0 are wired together, listed as device 1, and zelpair4 sending from
# module 0 to module 1. Run it through tests/support/run-isolated.sh.
# Usage: box-loopback.sh <build dir> [bit_rate num_words timeout_s]
set -e
build=$1
shift
[ $# -gt 0 ] || set -- 1 20 5  # high bit rate, 20 words, at most 5 s
here=$(cd "$(dirname "$0")" && pwd)
echo "Emulated box: ARINC 429 modules in positions 0 and 1, transmit channel 0 of 0 wired to receive channel 0 of 1"
exec sh "$here/with-box.sh" "$build/sim/vhl-boxemu" --module 0:429 --module 1:429 --wire429 0.0:1.0 -- \
    "$build/429-Setup/429/Demos/zelpair4" 1 0 0 1 1 0 "$@"
