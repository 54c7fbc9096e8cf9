#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds the 32-bit Windows tree,
# registers QRXSnap.ax in a private Wine prefix of the project and runs qrxsnap-grab under Wine on
# the built-in colour bars, writing one snapshot image (build/snapshot.png) and printing its path.
#   scripts/run-main.sh [qrxsnap-grab arguments...]
# Arguments, when given, all go to the tool instead (run in the build folder, so relative output
# names land there), and the tool's exit status is the script's: --help, --list-formats,
# --count 3 shot.png and the rest work as they do on their own.
# QRX_BUILD_DIR chooses the build tree (default ./build).
# QRX_ARCH=win64 uses the 64-bit module and tool instead of the 32-bit ones.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRX_BUILD_DIR:-$root/build}
jobs=$(nproc)
arch=${QRX_ARCH:-win32}
case $arch in
    win32) toolchain=toolchain-mingw-i686.cmake
           # The 32-bit regsvr32 for the 32-bit module: on a 64-bit prefix it lives in syswow64.
           regsvr32='C:\windows\syswow64\regsvr32.exe' ;;
    win64) toolchain=toolchain-mingw-x86_64.cmake
           regsvr32='C:\windows\system32\regsvr32.exe' ;;
    *) echo "QRX_ARCH must be win32 or win64" >&2; exit 2 ;;
esac

bash "$root/scripts/install-deps.sh"

echo "== building the Windows tree ($build/$arch)"
mkdir -p "$build"
cmake -S "$root" -B "$build/$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/run-main-configure.log" 2>&1 \
    || { tail -30 "$build/run-main-configure.log"; exit 1; }
module=$build/$arch/module/QRXSnap.ax
tool=$build/$arch/tools/qrxsnap-grab.exe
targets=$(cmake --build "$build/$arch" --target help 2>/dev/null || true)
if ! grep -qw 'QRXSnap' <<<"$targets"; then
    echo "QRXSnap.ax cannot be built from this tree yet: the filter or its page is missing" >&2
    exit 1
fi
cmake --build "$build/$arch" -j "$jobs" --target QRXSnap qrxsnap-grab >"$build/run-main-build.log" 2>&1 \
    || { tail -30 "$build/run-main-build.log"; exit 1; }

# Unix paths as Wine sees them: drive Z: is the root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# A prefix of its own (build/run-main/wineprefix): the registration stays out of the prefix
# that the tests share, which expects the module unregistered.
source "$root/scripts/wine-env.sh"
wine_env_start "$build/run-main"
trap wine_env_stop EXIT

echo "== registering $(winpath "$module")"
wine "$regsvr32" /s "$(winpath "$module")" </dev/null >/dev/null 2>&1 \
    || { echo "regsvr32 could not register QRXSnap.ax" >&2; exit 1; }

# The tool writes into the build folder; its exit status is the script's.
bash "$root/scripts/run-grab.sh" "$tool" "$build" "$@"
