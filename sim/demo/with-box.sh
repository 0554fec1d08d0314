#!/bin/sh
# Runs a command against an emulated box, inside the private namespace of
# tests/support/run-isolated.sh: starts vhl-boxemu with the given options,
# lists it in the device registry as device 1 on the network
# (127.0.0.1, its data port), runs the command and stops the box.
# Usage: with-box.sh <vhl-boxemu> [box options...] -- <command> [arguments...]
# Exit status: the command's.
set -e
[ -n "$VHL_ISOLATED" ] || { echo "with-box.sh: run it through run-isolated.sh" >&2; exit 1; }
boxemu=$1
shift
opts=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    opts="$opts $1"
    shift
done
[ "$1" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: with-box.sh <vhl-boxemu> [box options...] -- <command> [arguments...]" >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/vhlbox.XXXXXX")
mkfifo "$dir/stdin"
# shellcheck disable=SC2086  # the options are words
"$boxemu" $opts <"$dir/stdin" >"$dir/stdout" &
box=$!
# The box serves while its standard input stays open.
exec 3>"$dir/stdin"
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^vhl-boxemu: data port \([0-9]*\),.*/\1/p' "$dir/stdout")
    [ -n "$port" ] && break
    kill -0 "$box" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$port" ]; then
    echo "with-box.sh: the emulated box did not start" >&2
    exit 1
fi
cat >/etc/VornhalDevices.ini <<INI
[DEV1]
IsRemote=1
ConnectType=NET
MACAddress=00:11:22:33:44:55
IPAddress=127.0.0.1
UDPPort=$port
INI
status=0
"$@" || status=$?
exec 3>&-
wait "$box" || true
rm -rf "$dir"
exit $status
