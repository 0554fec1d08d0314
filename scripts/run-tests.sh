#!/bin/sh
# Builds the project twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -e
. "$(dirname "$0")/common.sh"
vhl_require_packages

status=0
for variant in plain asan; do
    dir="$VHL_TOP/build-test-$variant"
    opts="-DCMAKE_BUILD_TYPE=RelWithDebInfo"
    [ "$variant" = asan ] && opts="$opts -DVHL_SANITIZE=ON"
    echo "=== $variant build"
    vhl_build "$dir" $opts
    echo "=== $variant tests"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$dir" -j "$VHL_JOBS" --output-on-failure --timeout 300 || status=1
done
exit $status
