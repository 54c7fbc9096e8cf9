#!/usr/bin/env bash
# The conversion benchmarks (not part of the tests): builds Release trees, runs the Google
# Benchmark comparison with libyuv and memcpy natively, then the interleaved ratios of every
# colour mode and layout against libyuv and memcpy (the figures that hold on a busy machine:
# QRX_RATIO_ROUNDS rounds, 60 by default), then the plain timing natively and as
# 32-bit and 64-bit Windows programs under Wine, and prints the Wine figures against the native
# ones, and finally the snapshot hand-off in Wine's graph: frames per second and CPU per frame
# through the filter against straight to the Null Renderer and against Wine's Sample Grabber
# buffering samples (YUY2 640x480 and 1920x1080, RGB24 1920x1080; sources touching one byte or
# writing every byte; 1-, 2- and 3-buffer pools, writable and read-only), and snapshot latency at
# a fixed frame rate. The graphs of each row take turns streaming in short rounds, so that the
# ratios hold on a busy machine: QRX_HANDOFF_SECONDS (default 4) is how long each graph streams
# per row in all, split into QRX_HANDOFF_ROUNDS (default 20) rounds. Beside them, a graph whose
# source keeps its previous frame shows what a buffer held back costs by itself.
# Then the frames pushed to the application: fps with a callback that sleeps 100 ms against none.
# Then compressed camera frames: a 1080p MJPG stream through the filter against the same stream
# decoded frame by frame in front of the renderer (interleaved rounds, QRX_MJPG_SECONDS and
# QRX_MJPG_ROUNDS), the snapshot latency, and the decode time beside a memcpy of its image.
# Extra arguments go to the Google Benchmark run, e.g. --benchmark_filter=1920x1080.
#   QRX_BENCH_ARCHES="win32 win64" (default) picks the Windows builds; empty skips Wine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRX_BUILD_DIR:-$root/build}/bench
jobs=$(nproc)
arches=${QRX_BENCH_ARCHES-win32 win64}

bash "$root/scripts/install-deps.sh"
mkdir -p "$build"

echo "== native Release build"
cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/native" -j "$jobs" --target rgb24_benchmark rgb24_ratios rgb24_timing >"$build/native-build.log" 2>&1 ||
    { tail -30 "$build/native-build.log"; exit 1; }
for arch in $arches; do
    echo "== $arch Release build"
    case $arch in
        win32) tc=toolchain-mingw-i686.cmake ;;
        win64) tc=toolchain-mingw-x86_64.cmake ;;
    esac
    cmake -S "$root" -B "$build/$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$tc" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build/$arch" -j "$jobs" --target rgb24_timing handoff_timing snapshot_image_timing push_timing mjpg_timing \
        >"$build/$arch-build.log" 2>&1 ||
        { tail -30 "$build/$arch-build.log"; exit 1; }
done

echo "== Google Benchmark (native): the conversion, libyuv, memcpy"
"$build/native/bench/rgb24_benchmark" --benchmark_min_time=0.3 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true "$@"

echo
echo "== interleaved ratios (native): every colour mode and layout against libyuv and memcpy"
"$build/native/bench/rgb24_ratios" "${QRX_RATIO_ROUNDS:-60}" | tee "$build/ratios-native.txt"

echo
echo "== plain timing (native)"
"$build/native/bench/rgb24_timing" | tee "$build/timing-native.txt"

if [ -n "$arches" ]; then
    source "$root/scripts/wine-env.sh"
    QRX_KEEP_DISPLAY=1 wine_env_start "$build"
    trap wine_env_stop EXIT
    for arch in $arches; do
        echo
        echo "== plain timing ($arch under Wine)"
        wine "$build/$arch/bench/rgb24_timing.exe" </dev/null 2>/dev/null | tr -d '\r' | tee "$build/timing-$arch.txt"
    done
    echo
    echo "== Wine against native (ms per frame; ratio = Wine / native)"
    for arch in $arches; do
        awk -v arch="$arch" '
            FNR == NR && /^timing/ { native[$2] = $3; next }
            /^timing/ && ($2 in native) { printf "  %-6s %-28s %9.4f %9.4f  %6.3f\n", arch, $2, native[$2], $3, $3 / native[$2] }
        ' "$build/timing-native.txt" "$build/timing-$arch.txt"
    done
    for arch in $arches; do
        echo
        echo "== snapshot hand-off ($arch under Wine): the stream's cost of the filter, beside the Sample Grabber"
        wine "$build/$arch/bench/handoff_timing.exe" "${QRX_HANDOFF_SECONDS:-4}" "${QRX_HANDOFF_ROUNDS:-20}" </dev/null 2>/dev/null | tr -d '\r'
    done
    for arch in $arches; do
        echo
        echo "== extended snapshot ($arch under Wine): each image layout against GetSnapshot and its extra bytes"
        wine "$build/$arch/bench/snapshot_image_timing.exe" "${QRX_IMAGE_ROUNDS:-200}" </dev/null 2>/dev/null | tr -d '\r'
    done
    for arch in $arches; do
        echo
        echo "== frames pushed to the application ($arch under Wine): fps with a 100 ms callback / without"
        wine "$build/$arch/bench/push_timing.exe" 1 </dev/null 2>/dev/null | tr -d '\r'
    done
    for arch in $arches; do
        echo
        echo "== compressed camera frames ($arch under Wine): 1080p MJPG through the filter against decoding every frame"
        wine "$build/$arch/bench/mjpg_timing.exe" "${QRX_MJPG_SECONDS:-4}" "${QRX_MJPG_ROUNDS:-20}" </dev/null 2>/dev/null | tr -d '\r'
    done
fi
