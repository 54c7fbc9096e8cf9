#!/usr/bin/env bash
# scripts/run-grab.sh, the last step of scripts/run-main.sh, with the real tool under Wine:
# extra arguments reach the tool unchanged, an output name among them is used, and the script's
# exit status is the tool's (0 for --help, --list-formats and a series, 2 for a usage error).
#   run-grab-test.sh <run-grab.sh> <qrxsnap-grab.exe> <QRXSnap.ax>
set -u
script=$1
tool=$2
module=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winmodule="Z:${module//\//\\}"

failures=0
check() { # name, wanted status, command...
    local name=$1 want=$2
    shift 2
    "$@" >"$work/out" 2>"$work/err"
    local rc=$?
    if [ "$rc" != "$want" ]; then
        echo "FAIL: $name: exit status $rc, want $want"
        cat "$work/out" "$work/err"
        failures=$((failures + 1))
    else
        echo "ok: $name: exit status $rc"
    fi
}
expect_file() { # name, path
    if [ -s "$2" ]; then echo "ok: $1: $(basename "$2") written"; else echo "FAIL: $1: no $2"; failures=$((failures + 1)); fi
}

check "--help" 0 bash "$script" "$tool" "$work" --help
grep -q "usage: qrxsnap-grab" "$work/out" || { echo "FAIL: --help printed no usage"; failures=$((failures + 1)); }
check "--list-formats" 0 bash "$script" "$tool" "$work" --list-formats
grep -q "^0: " "$work/out" || { echo "FAIL: --list-formats printed no types"; failures=$((failures + 1)); }
check "a series" 0 bash "$script" "$tool" "$work" --module "$winmodule" --count 3 --interval 0 shot.png
for n in 001 002 003; do expect_file "a series" "$work/shot-$n.png"; done
check "an output name" 0 bash "$script" "$tool" "$work" --module "$winmodule" named.bmp
expect_file "an output name" "$work/named.bmp"
check "a usage error" 2 bash "$script" "$tool" "$work" --bogus
check "a failure" 1 bash "$script" "$tool" "$work" --module missing.ax
# Without arguments the registered filter is used; it is not registered here, so the tool
# fails and the script says so by the tool's status, not by a missing file.
check "no arguments, filter not registered" 1 bash "$script" "$tool" "$work"
grep -q "is not registered" "$work/err" || { echo "FAIL: the tool's reason is lost"; failures=$((failures + 1)); }
[ -e "$work/snapshot.png" ] && { echo "FAIL: snapshot.png appeared"; failures=$((failures + 1)); }

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
