#!/usr/bin/env bash
# Builds every libFuzzer target with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a bounded time over its seed corpus; new inputs land in build/fuzz/corpus/<target>.
#   QRX_FUZZ_SECONDS (default 60) bounds each run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRX_BUILD_DIR:-$root/build}/fuzz
seconds=${QRX_FUZZ_SECONDS:-60}

# target, executable inside the tree, committed seed corpus
targets=(
    "rgb24_convert_fuzz tests/fuzz/rgb24_convert_fuzz rgb24"
    "fuzz_describe_format tests/native/fuzz_describe_format describe_format"
    "fuzz_saved_format tests/native/fuzz_saved_format saved_format"
    "jpeg_frame_scan_fuzz tests/fuzz/jpeg_frame_scan_fuzz jpeg_frame_scan"
)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRX_SANITIZE=ON -DQRX_FUZZ=ON >/dev/null
names=()
for entry in "${targets[@]}"; do
    read -r name _ _ <<<"$entry"
    names+=("$name")
done
cmake --build "$build" -j "$(nproc)" --target "${names[@]}" >"$build/build.log" 2>&1 || { tail -30 "$build/build.log"; exit 1; }

for entry in "${targets[@]}"; do
    read -r name exe corpus <<<"$entry"
    if [ ! -x "$build/$exe" ]; then
        echo "fuzz.sh: $name was not built ($build/$exe missing)" >&2
        exit 1
    fi
    echo "== $name (${seconds}s)"
    mkdir -p "$build/corpus/$corpus" "$build/artifacts/$name"
    "$build/$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$name/" \
        "$build/corpus/$corpus" "$root/tests/fuzz/corpus/$corpus"
done
echo "fuzz.sh: ${#targets[@]} targets ran"
