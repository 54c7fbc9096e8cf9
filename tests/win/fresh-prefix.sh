#!/usr/bin/env bash
# Runs a Windows test program in a Wine prefix of its own, made afresh under the build tree, for
# tests that change the registry (regsvr32): what they write never meets the shared prefix.
#   fresh-prefix.sh <prefix-dir> <command> [args...]     (e.g. wine program.exe)
# The prefix's own wineserver is stopped at the end; the prefix is removed when the test passed.
set -uo pipefail

prefix=$1
shift
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix
export WINEARCH=${WINEARCH:-win64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

stop() { wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap stop EXIT

# Wine's services inherit the output of whoever starts them: keep them off CTest's pipes.
wine wineboot </dev/null >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1
timeout 300 "$@" </dev/null
rc=$?
stop
trap - EXIT
[ $rc = 0 ] && rm -rf "$prefix"
exit $rc
