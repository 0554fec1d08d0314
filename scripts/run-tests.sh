#!/bin/sh
# Builds the project twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds; where clang
# and libFuzzer are installed, also builds the fuzz targets and runs each for
# a few seconds, so that they keep building.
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

if vhl_have_fuzzer; then
    vhl_fuzz 5 "$VHL_TOP/build-test-fuzz" || status=1
else
    echo "=== fuzz targets skipped: clang++ with libFuzzer (Debian clang, libclang-rt-14-dev) not installed"
fi
exit $status
