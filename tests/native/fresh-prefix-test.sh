#!/usr/bin/env bash
# The Windows tests' prefix set-up (tests/win/fresh-prefix.sh, and through it wine_prefix_boot)
# against stand-ins for wine and wineserver: a prefix in which no process starts is made again,
# the test runs only in a whole one, and the test's own exit status is what the script returns.
#   fresh-prefix-test.sh <path of fresh-prefix.sh>
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin"
# wineboot makes the prefix; the first $FAKE_BROKEN_BOOTS of them leave one where nothing starts,
# as Wine did on a loaded machine ("could not load kernel32.dll").
cat >"$work/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
case "$1" in
wineboot)
    n=$(($(cat "$FAKE_DIR/boots" 2>/dev/null || echo 0) + 1))
    echo $n >"$FAKE_DIR/boots"
    mkdir -p "$WINEPREFIX"
    [ "$n" -le "$FAKE_BROKEN_BOOTS" ] && touch "$WINEPREFIX/broken"
    exit 0 ;;
*cmd.exe)
    if [ -e "$WINEPREFIX/broken" ]; then
        echo "wine: could not load kernel32.dll, status c0000135" >&2
        exit 53
    fi
    printf 'whole\r\n' ;;
esac
STANDIN
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine" "$work/bin/wineserver"

failures=0
# broken boots | the test's exit status | expected exit status | runs of the test | boots | attempt lines
while read -r broken test_rc want_rc want_runs want_boots want_attempts; do
    case_dir="$work/case-$broken-$test_rc"
    mkdir -p "$case_dir"
    err=$(FAKE_DIR=$case_dir FAKE_BROKEN_BOOTS=$broken PATH="$work/bin:$PATH" \
        bash "$script" "$case_dir/prefix" bash -c "echo ran >>'$case_dir/runs'; exit $test_rc" 2>&1 >/dev/null)
    rc=$?
    runs=0
    [ -f "$case_dir/runs" ] && runs=$(wc -l <"$case_dir/runs")
    boots=$(cat "$case_dir/boots")
    attempts=$(grep -c "^attempt [0-9] to make the Wine prefix" <<<"$err")
    kept=no
    [ -d "$case_dir/prefix" ] && kept=yes
    # A prefix stays for a look only where the test ran in it and failed.
    want_kept=no
    [ "$want_runs" = 1 ] && [ "$want_rc" != 0 ] && want_kept=yes
    got="rc=$rc runs=$runs boots=$boots attempts=$attempts kept=$kept"
    want="rc=$want_rc runs=$want_runs boots=$want_boots attempts=$want_attempts kept=$want_kept"
    if [ "$got" != "$want" ]; then
        echo "FAIL: $broken broken boot(s), test exits $test_rc: got $got, want $want"
        echo "$err"
        failures=$((failures + 1))
    else
        echo "ok: $broken broken boot(s), test exits $test_rc: $got"
    fi
done <<'CASES'
0 0 0 1 1 0
1 0 0 1 2 1
2 0 0 1 3 2
3 0 1 0 3 3
0 3 3 1 1 0
1 3 3 1 2 1
CASES
[ $failures = 0 ]
