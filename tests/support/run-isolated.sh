#!/bin/sh
# Runs a command in a fresh temporary working directory, inside a private mount
# namespace whose /etc is an overlay: whatever the command writes to /etc
# (a test's /etc/VornhalDevices.ini) lands in the temporary directory and
# vanishes with it. The real /etc is never written.
if [ -z "$VHL_ISOLATED" ]; then
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/vhltest.XXXXXX") || exit 1
    mkdir -p "$tmp/etc-upper" "$tmp/etc-work" "$tmp/cwd"
    if [ "$(id -u)" = 0 ]; then ns="unshare -m"; else ns="unshare -Urm"; fi
    VHL_ISOLATED="$tmp" $ns "$0" "$@"
    rc=$?
    rm -rf "$tmp"
    exit $rc
fi
mount -t overlay overlay \
    -o "lowerdir=/etc,upperdir=$VHL_ISOLATED/etc-upper,workdir=$VHL_ISOLATED/etc-work" /etc || exit 1
cd "$VHL_ISOLATED/cwd" || exit 1
exec "$@"
