#!/bin/sh
# Runs a command with the recording stand-ins of tests/support/bin (the pager
# `less`, `clear`) first on PATH.
PATH="$(cd "$(dirname "$0")" && pwd)/bin:$PATH" exec "$@"
