#!/bin/sh
# Runs a command in a working directory it cannot write: the current
# directory is bind-mounted read-only over itself. Only inside the private
# namespace of run-isolated.sh, so the mount vanishes with it.
[ -n "$VHL_ISOLATED" ] || { echo "read-only-cwd.sh: run it through run-isolated.sh" >&2; exit 2; }
dir=$(pwd)
mount --bind "$dir" "$dir" && mount -o remount,bind,ro "$dir" || exit 2
cd "$dir" || exit 2
exec "$@"
