#!/usr/bin/env bash
# Runs qrxsnap-grab under Wine in a folder, as scripts/run-main.sh does once the module is
# registered; the prefix (WINEPREFIX and the rest) must be set up already.
#   scripts/run-grab.sh TOOL DIR [qrxsnap-grab arguments...]
# Without arguments the tool writes DIR/snapshot.png and the script checks that it is there.
# With arguments they all go to the tool as they are (an output name among them is used, the
# default one otherwise). Either way the tool's exit status is the script's.
set -uo pipefail

tool=$1
dir=$2
shift 2

if [ $# -eq 0 ]; then
    image=$dir/snapshot.png
    echo "== qrxsnap-grab --output snapshot.png"
    rm -f "$image"
    (cd "$dir" && wine "$tool" --output snapshot.png </dev/null)
    status=$?
    if [ "$status" -eq 0 ]; then
        [ -s "$image" ] || { echo "the tool exited 0 but wrote no $image" >&2; exit 1; }
        echo "snapshot image: $image"
    fi
    exit "$status"
fi

echo "== qrxsnap-grab $*"
(cd "$dir" && wine "$tool" "$@" </dev/null)
