#!/bin/sh
# Runs pytest on the given test files with Debian's interpreter, the one the
# extension modules are built for. pytest's status 5 ("no tests collected")
# is reported as a failure: a suite that collects nothing has lost its tests.
# VHL_PYTHON_PRELOAD (the sanitizer build) names a runtime the interpreter
# must load first.
if [ -n "$VHL_PYTHON_PRELOAD" ]; then
    LD_PRELOAD="$VHL_PYTHON_PRELOAD"
    export LD_PRELOAD
fi
/usr/bin/python3 -m pytest -p no:cacheprovider -q "$@"
rc=$?
if [ "$rc" -eq 5 ]; then
    echo "run-pytest.sh: no tests collected from $*" >&2
    exit 1
fi
exit "$rc"
