#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds the 32-bit Windows tree,
# registers QRXSnap.ax in a private Wine prefix of the project and runs qrxsnap-grab under Wine on
# the built-in colour bars, writing one snapshot image and printing its path.
#   scripts/run-main.sh [extra qrxsnap-grab options...]
# QRX_BUILD_DIR chooses the build tree (default ./build); the image is written there.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRX_BUILD_DIR:-$root/build}
image=${QRX_SNAPSHOT:-$build/snapshot.png}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

echo "== building the Windows tree ($build/win32)"
mkdir -p "$build"
cmake -S "$root" -B "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/run-main-configure.log" 2>&1 \
    || { tail -30 "$build/run-main-configure.log"; exit 1; }
module=$build/win32/module/QRXSnap.ax
tool=$build/win32/tools/qrxsnap-grab.exe
targets=$(cmake --build "$build/win32" --target help 2>/dev/null || true)
if ! grep -qw 'QRXSnap' <<<"$targets"; then
    echo "QRXSnap.ax cannot be built from this tree yet: the filter or its page is missing" >&2
    exit 1
fi
cmake --build "$build/win32" -j "$jobs" --target QRXSnap qrxsnap-grab >"$build/run-main-build.log" 2>&1 \
    || { tail -30 "$build/run-main-build.log"; exit 1; }

# Unix paths as Wine sees them: drive Z: is the root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# A prefix of its own (build/run-main/wineprefix): the registration stays out of the prefix
# that the tests share, which expects the module unregistered.
source "$root/scripts/wine-env.sh"
wine_env_start "$build/run-main"
trap wine_env_stop EXIT

echo "== registering $(winpath "$module")"
# The 32-bit regsvr32 for the 32-bit module: on a 64-bit prefix it lives in syswow64.
wine 'C:\windows\syswow64\regsvr32.exe' /s "$(winpath "$module")" </dev/null >/dev/null 2>&1 \
    || { echo "regsvr32 could not register QRXSnap.ax" >&2; exit 1; }

echo "== qrxsnap-grab --output $(basename "$image")${*:+ $*}"
rm -f "$image"
# The tool writes into its working directory, so the output name stays a plain file name.
(cd "$(dirname "$image")" && wine "$tool" --output "$(basename "$image")" "$@" </dev/null)
[ -s "$image" ] || { echo "no snapshot image was written" >&2; exit 1; }
echo "snapshot image: $image"
