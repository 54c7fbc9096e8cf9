#!/usr/bin/env bash
# Runs the guide's complete programs in the Wine prefix given by WINEPREFIX (a fresh one, from
# tests/win/fresh-prefix.sh), as a user would: the module registered with regsvr32, the tests'
# capture source registered as the system's camera, each program started in a folder of its own;
# each must exit 0 and leave a whole snapshot.bmp.
#   run-doc-programs.sh REGSVR32 MODULE CAMERA_SETUP CAMERA_MODULE WORK_DIR PROGRAM...
set -uo pipefail

regsvr32=$1 module=$2 setup=$3 camera=$4 work=$5
shift 5
winpath() { printf 'Z:%s' "${1//\//\\}"; }

wine "$regsvr32" /s "$(winpath "$module")" </dev/null >/dev/null 2>&1 || { echo "regsvr32 failed"; exit 1; }
wine "$setup" "$(winpath "$camera")" </dev/null || { echo "the test camera could not be registered"; exit 1; }

failed=0
for program in "$@"; do
    dir=$work/$(basename "$program" .exe)
    rm -rf "$dir"
    mkdir -p "$dir"
    if ! (cd "$dir" && wine "$program" </dev/null); then
        echo "FAIL: $(basename "$program") exited non-zero"
        failed=1
    elif [ "$(head -c 2 "$dir/snapshot.bmp" 2>/dev/null)" != BM ] || [ "$(stat -c %s "$dir/snapshot.bmp")" -lt 1000 ]; then
        echo "FAIL: $(basename "$program") wrote no whole snapshot.bmp"
        failed=1
    else
        echo "$(basename "$program"): snapshot.bmp, $(stat -c %s "$dir/snapshot.bmp") bytes"
    fi
done
exit $failed
