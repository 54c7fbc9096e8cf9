#!/usr/bin/env bash
# Runs a Windows test program in a Wine prefix of its own, made afresh under the build tree, for
# tests that change the registry (regsvr32): what they write never meets the shared prefix.
#   fresh-prefix.sh <prefix-dir> <command> [args...]     (e.g. wine program.exe)
# The prefix's own wineserver is stopped at the end; the prefix is removed when the test passed.
set -uo pipefail

prefix=$1
shift
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix
export WINEARCH=${WINEARCH:-win64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

stop() { wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap stop EXIT

source "$(dirname "$0")/../../scripts/wine-env.sh"
rm -rf "$prefix"
boot_log="$prefix.boot.log"
: >"$boot_log"
wine_prefix_boot "$boot_log" || exit 1
timeout 300 "$@" </dev/null
rc=$?
stop
trap - EXIT
[ $rc = 0 ] && rm -rf "$prefix" "$boot_log"
exit $rc
