#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a bounded time over its seed corpus; new inputs land in build/fuzz/corpus.
#   QRX_FUZZ_SECONDS (default 60) bounds each run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRX_BUILD_DIR:-$root/build}/fuzz
seconds=${QRX_FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRX_SANITIZE=ON -DQRX_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target rgb24_convert_fuzz >"$build/build.log" 2>&1 || { tail -30 "$build/build.log"; exit 1; }

mkdir -p "$build/corpus/rgb24"
"$build/tests/fuzz/rgb24_convert_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 \
    "$build/corpus/rgb24" "$root/tests/fuzz/corpus/rgb24"
