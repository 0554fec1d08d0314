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

secs=${1:-60}
dir=${2:-"$VHL_TOP/build-fuzz"}
cmake -S "$VHL_TOP/fuzz" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$dir" -j "$VHL_JOBS"

status=0
while read -r name run; do
    corpus="$dir/corpus/$name"
    artifacts="$dir/artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    launcher=""
    [ "$run" = isolated ] && launcher="$VHL_TOP/tests/support/run-isolated.sh"
    echo "=== fuzz_$name for $secs s"
    if ! $launcher "$dir/fuzz_$name" -max_total_time="$secs" -artifact_prefix="$artifacts/" \
            "$corpus" "$VHL_TOP/fuzz/seeds/$name"; then
        echo "fuzz_$name failed; reproducers:" && ls "$artifacts"
        status=1
    fi
done < "$dir/fuzz-targets.txt"
exit $status
