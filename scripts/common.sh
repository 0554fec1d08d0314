# Shared by the set-up scripts: Debian packages the build needs, installed when
# run as root, listed otherwise.
VHL_TOP=$(cd "$(dirname "$0")/.." && pwd)
VHL_JOBS=$(nproc 2>/dev/null || echo 4)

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
