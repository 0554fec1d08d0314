#!/bin/sh
# Runs a program as a user would and checks what it printed and how it ended.
# Usage: expect-run.sh [--exit N] [--stdin FILE] [--has TEXT]... [--lacks TEXT]...
#                      [--match REGEX]... -- <command> [arguments...]
#   --exit N     the exit status expected (default 0)
#   --stdin F    standard input from F (default /dev/null)
#   --has T      a line of the output (stdout and stderr) contains T
#   --lacks T    no line contains T
#   --match R    a line matches the extended regular expression R
# Prints the output, then each failed check; exits 0 when all hold.
expected=0
input=/dev/null
checks=$(mktemp) || exit 2
trap 'rm -f "$checks" "$checks.out"' EXIT
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
        --exit) expected=$2 ;;
        --stdin) input=$2 ;;
        --has|--lacks|--match) printf '%s\n%s\n' "$1" "$2" >>"$checks" ;;
        *) echo "expect-run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
shift
[ $# -gt 0 ] || { echo "expect-run.sh: no command" >&2; exit 2; }
status=0
"$@" <"$input" >"$checks.out" 2>&1 || status=$?
cat "$checks.out"
failed=0
if [ "$status" != "$expected" ]; then
    echo "FAILED: exit status $status, expected $expected"
    failed=1
fi
while IFS= read -r kind && IFS= read -r text; do
    case $kind in
        --has) grep -qF -- "$text" "$checks.out" || { echo "FAILED: no line contains: $text"; failed=1; } ;;
        --lacks) ! grep -qF -- "$text" "$checks.out" || { echo "FAILED: a line contains: $text"; failed=1; } ;;
        --match) grep -qE -- "$text" "$checks.out" || { echo "FAILED: no line matches: $text"; failed=1; } ;;
    esac
done <"$checks"
exit $failed
