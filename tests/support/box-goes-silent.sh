#!/bin/sh
# Runs a command against an emulated box that stops answering once the
# command's set-up is done. A first run of the set-up command (the same
# program doing only its set-up) against the box with a message log counts
# the replies the box sends on its data channel for it; the command then runs
# against a box that drops every data reply after that many. Counting keeps
# the silence point right when the set-up changes.
# Usage: box-goes-silent.sh <with-box.sh> <vhl-boxemu> [box options...] -- <set-up command...> -- <command...>
# Inside the private namespace of run-isolated.sh. Exit status: the
# command's; 2 when the set-up run fails or the box sent no data reply.
usage="usage: box-goes-silent.sh <with-box.sh> <vhl-boxemu> [box options...] -- <set-up command...> -- <command...>"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
withbox=$1
boxemu=$2
shift 2
opts=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    opts="$opts $1"
    shift
done
[ "$1" = "--" ] && shift

dir=$(mktemp -d "${TMPDIR:-/tmp}/vhlsilent.XXXXXX") || exit 2
trap 'rm -rf "$dir"' EXIT
log=$dir/box.log

# The arguments before the first "--": the set-up command.
setUpRun() {
    n=$#
    i=0
    keep=1
    while [ "$i" -lt "$n" ]; do
        [ "$1" = "--" ] && keep=0
        [ "$keep" = 1 ] && set -- "$@" "$1"
        shift
        i=$((i + 1))
    done
    # shellcheck disable=SC2086  # the options are words, as with-box.sh takes them
    sh "$withbox" "$boxemu" $opts --log "$log" -- "$@" >"$dir/set-up.out" 2>&1
}
# Its output only when it failed, so that every line shown is the command's.
setUpRun "$@" || { cat "$dir/set-up.out"; echo "box-goes-silent.sh: the set-up run failed" >&2; exit 2; }
replies=$(grep -c '^out data ' "$log")
[ "${replies:-0}" -gt 0 ] || { echo "box-goes-silent.sh: the box sent no data reply" >&2; exit 2; }
echo "box-goes-silent.sh: silent after $replies data replies"

while [ $# -gt 0 ] && [ "$1" != "--" ]; do shift; done
[ "$1" = "--" ] && shift
[ $# -gt 0 ] || { echo "box-goes-silent.sh: no command" >&2; exit 2; }
# shellcheck disable=SC2086
sh "$withbox" "$boxemu" $opts --silence-after "$replies" -- "$@"
