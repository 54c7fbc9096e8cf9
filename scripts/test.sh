#!/usr/bin/env bash
# The test command: installs what is missing, builds the native and the Windows trees, and runs
# every test - the native ones directly, the Windows ones under Wine in a private prefix with
# a private X display. Stops exactly what it started.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRX_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

echo "== native build"
cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=Debug -DQRX_SANITIZE=ON >/dev/null
cmake --build "$build/native" -j "$jobs" >"$build/native-build.log" 2>&1 || { tail -50 "$build/native-build.log"; exit 1; }

arches=${QRX_ARCHES:-win32 win64}
for arch in $arches; do
    echo "== $arch build"
    case $arch in
        win32) tc=toolchain-mingw-i686.cmake ;;
        win64) tc=toolchain-mingw-x86_64.cmake ;;
    esac
    cmake -S "$root" -B "$build/$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$tc" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build/$arch" -j "$jobs" >"$build/$arch-build.log" 2>&1 || { tail -50 "$build/$arch-build.log"; exit 1; }
done

source "$root/scripts/wine-env.sh"
wine_env_start "$build"
trap wine_env_stop EXIT

passed=0
failed=0
run_ctest() {
    local dir=$1 log=$2
    set +e
    (cd "$dir" && ctest -j "$jobs" --output-on-failure --no-tests=error) 2>&1 | tee "$log"
    set -e
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
    if [ -z "$line" ]; then
        failed=$((failed + 1))
        return
    fi
    local total fail
    fail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - fail))
    failed=$((failed + fail))
}

echo "== native tests"
run_ctest "$build/native" "$build/native-test.log"

# The fuzz targets live in a clang tree of their own (coverage over the vector kernels, each
# compiled for its instruction set): a bounded run of every target over its seed corpus.
echo "== fuzzing, every target (bounded)"
if QRX_FUZZ_SECONDS=${QRX_FUZZ_SECONDS:-15} QRX_BUILD_DIR="$build" bash "$root/scripts/fuzz.sh" >"$build/fuzz.log" 2>&1; then
    passed=$((passed + 1))
    tail -2 "$build/fuzz.log"
else
    failed=$((failed + 1))
    tail -30 "$build/fuzz.log"
fi
for arch in $arches; do
    echo "== $arch tests (Wine)"
    run_ctest "$build/$arch" "$build/$arch-test.log"
done

echo
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
