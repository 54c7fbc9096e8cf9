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
# Last, every layout's share of memcpy's bandwidth (bytes read plus written per second, memcpy of
# the image timed in the same interleaved rounds), hot and cold, with the goal of 0.8 cold, and
# the 32-bit and 64-bit modules' times against the native one: the three programs run in turn,
# QRX_BANDWIDTH_PASSES passes (default 3, the order reversed every other pass) of
# QRX_BANDWIDTH_ROUNDS rounds each (default 12), and each figure is the median over the passes.
# Extra arguments go to the Google Benchmark run, e.g. --benchmark_filter=1920x1080.
#   QRX_BENCH_ARCHES="win32 win64" (default) picks the Windows builds; empty skips Wine.
#   QRX_BENCH_ONLY=bandwidth runs the bandwidth comparison alone (after the builds).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRX_BUILD_DIR:-$root/build}/bench
jobs=$(nproc)
arches=${QRX_BENCH_ARCHES-win32 win64}

bash "$root/scripts/install-deps.sh"
mkdir -p "$build"

echo "== native Release build"
cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/native" -j "$jobs" --target rgb24_benchmark rgb24_ratios rgb24_timing \
    rgb24_bandwidth >"$build/native-build.log" 2>&1 ||
    { tail -30 "$build/native-build.log"; exit 1; }
for arch in $arches; do
    echo "== $arch Release build"
    case $arch in
        win32) tc=toolchain-mingw-i686.cmake ;;
        win64) tc=toolchain-mingw-x86_64.cmake ;;
    esac
    cmake -S "$root" -B "$build/$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$tc" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build/$arch" -j "$jobs" --target rgb24_timing rgb24_bandwidth handoff_timing snapshot_image_timing \
        push_timing mjpg_timing \
        >"$build/$arch-build.log" 2>&1 ||
        { tail -30 "$build/$arch-build.log"; exit 1; }
done

only=${QRX_BENCH_ONLY:-}
if [ -z "$only" ]; then
    echo "== Google Benchmark (native): the conversion, libyuv, memcpy"
    "$build/native/bench/rgb24_benchmark" --benchmark_min_time=0.3 --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true "$@"

    echo
    echo "== interleaved ratios (native): every colour mode and layout against libyuv and memcpy"
    "$build/native/bench/rgb24_ratios" "${QRX_RATIO_ROUNDS:-60}" | tee "$build/ratios-native.txt"

    echo
    echo "== plain timing (native)"
    "$build/native/bench/rgb24_timing" | tee "$build/timing-native.txt"

fi

if [ -n "$arches" ]; then
    source "$root/scripts/wine-env.sh"
    QRX_KEEP_DISPLAY=1 wine_env_start "$build"
    trap wine_env_stop EXIT
fi
if [ -n "$arches" ] && [ -z "$only" ]; then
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

bandwidth_run() { # who pass
    local out="$build/bandwidth-$1-$2.txt"
    if [ "$1" = native ]; then
        "$build/native/bench/rgb24_bandwidth" "${QRX_BANDWIDTH_ROUNDS:-12}" >"$out"
    else
        wine "$build/$1/bench/rgb24_bandwidth.exe" "${QRX_BANDWIDTH_ROUNDS:-12}" </dev/null 2>/dev/null | tr -d '\r' >"$out"
    fi
}
echo
echo "== bandwidth against memcpy: every layout, native and the Windows modules in turn"
passes=${QRX_BANDWIDTH_PASSES:-3}
whos="native $arches"
for pass in $(seq 1 "$passes"); do
    order=$whos
    [ $((pass % 2)) -eq 0 ] && order=$(tr ' ' '\n' <<<"$whos" | tac | tr '\n' ' ')
    for who in $order; do
        bandwidth_run "$who" "$pass"
    done
done
head -1 "$build/bandwidth-native-1.txt"
for who in $whos; do
    for pass in $(seq 1 "$passes"); do
        awk -v who="$who" -v pass="$pass" '/^bandwidth/ && $3 == "hot" { print who, pass, $2, $4, $6, $9, $11 }' \
            "$build/bandwidth-$who-$pass.txt"
    done
done | awk -v passes="$passes" -v arches="$arches" '
    function median(list,    n, v, i, j, t) {
        n = split(list, v, " ")
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
        return n ? v[int((n + 1) / 2)] : 0
    }
    { key = $1 SUBSEP $2 SUBSEP $3; hotms[key] = $4; hotf[key] = $5; coldms[key] = $6; coldf[key] = $7
      if (!($3 in seen)) { seen[$3] = 1; names[++count] = $3 } }
    END {
        na = split(arches, arch, " ")
        printf "%-22s %22s %22s", "layout/mode", "fraction hot", "fraction cold (goal)"
        for (a = 1; a <= na; ++a) printf "   %s/native hot, cold (fraction cold)", arch[a]
        printf "\n"
        for (c = 1; c <= count; ++c) {
            name = names[c]; h = ""; k = ""
            for (p = 1; p <= passes; ++p) { h = h " " hotf["native" SUBSEP p SUBSEP name]; k = k " " coldf["native" SUBSEP p SUBSEP name] }
            fc = median(k)
            printf "%-22s %22.3f %15.3f %-6s", name, median(h), fc, (fc >= 0.8 ? "met" : "MISSED")
            for (a = 1; a <= na; ++a) {
                rh = ""; rc = ""; f = ""
                for (p = 1; p <= passes; ++p) {
                    n = "native" SUBSEP p SUBSEP name; w = arch[a] SUBSEP p SUBSEP name
                    if (!(w in hotms) || hotms[n] == 0 || coldms[n] == 0) continue
                    rh = rh " " hotms[w] / hotms[n]; rc = rc " " coldms[w] / coldms[n]; f = f " " coldf[w]
                }
                printf "   %6.3f, %6.3f (%5.3f)", median(rh), median(rc), median(f)
            }
            printf "\n"
        }
    }'
