# Shared by the set-up scripts: Debian packages the build needs, installed when
# run as root, listed otherwise.
VHL_TOP=$(cd "$(dirname "$0")/.." && pwd)
# VHL_JOBS set in the environment caps the parallel build and test jobs.
VHL_JOBS=${VHL_JOBS:-$(nproc 2>/dev/null || echo 4)}

# gcc-multilib builds the 32-bit x86 endiocall; qemu-user runs it in the tests
# where the kernel runs no 32-bit programs; swig and python3-dev build the
# Python modules, python3-pytest tests them.
VHL_PACKAGES="g++ make cmake libgtest-dev libgmock-dev util-linux gcc-multilib qemu-user swig python3-dev python3-pytest"

vhl_require_packages() {
    missing=""
    for pkg in $VHL_PACKAGES "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing="$missing $pkg"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing missing Debian packages:$missing"
        apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing || return 1
    else
        echo "Missing Debian packages:$missing"
        echo "Install them (as root: apt-get update && apt-get install -y$missing) and run again."
        return 1
    fi
}

# vhl_build <build dir> [cmake options...]
vhl_build() {
    dir=$1; shift
    cmake -S "$VHL_TOP" -B "$dir" "$@" >/dev/null &&
        cmake --build "$dir" -j "$VHL_JOBS"
}

# vhl_have_fuzzer: true when clang++ can build and link a libFuzzer target.
vhl_have_fuzzer() {
    command -v clang++ >/dev/null 2>&1 || return 1
    probe=$(mktemp -d "${TMPDIR:-/tmp}/vhlfuzz.XXXXXX") || return 1
    printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
        'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/probe.cpp"
    clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
    rc=$?
    rm -rf "$probe"
    return $rc
}

# vhl_fuzz <seconds per target> <build dir>
#   Builds the libFuzzer targets of fuzz/ with clang++ and runs each one for
#   the given time from its seeds fuzz/seeds/<target>/. New inputs collect in
#   <build dir>/corpus/<target>/, crash reproducers in
#   <build dir>/artifacts/<target>/. Fails when the build fails or a target
#   stops on a fault.
vhl_fuzz() {
    secs=$1 dir=$2
    cmake -S "$VHL_TOP/fuzz" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
        cmake --build "$dir" -j "$VHL_JOBS" || return 1
    fuzz_status=0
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
            fuzz_status=1
        fi
    done < "$dir/fuzz-targets.txt"
    return $fuzz_status
}
