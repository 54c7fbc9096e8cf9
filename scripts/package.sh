#!/usr/bin/env bash
# Builds both bitnesses and writes dist/: the release folder (both modules, both tools, include/
# with the header, the IDL, the type libraries and the C# declarations, the docs) and two Windows
# Installer packages, one for 64-bit Windows (both modules, each registered in its own registry
# view) and one for 32-bit Windows.
#
# The packages' registry entries are what the module's own DllRegisterServer writes: each module
# is registered by regsvr32 in a Wine prefix of this script's own, and what that added to the
# registry becomes the package's Registry rows (scripts/package/make-wxs.py). No custom action
# registers anything at installation.
# Then tests/package/package-test.sh installs, uses, repairs, upgrades and removes both packages
# under Wine (a few minutes; QRX_PACKAGE_TEST=0 leaves it out).
#   QRX_BUILD_DIR: the build tree (default ./build; the Windows trees are shared with the tests)
#   QRX_DIST_DIR:  where the release goes (default ./dist)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRX_BUILD_DIR:-$root/build}
dist=${QRX_DIST_DIR:-$root/dist}
work=$build/package
version=$(head -1 "$root/VERSION")
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

for arch in win32 win64; do
    echo "== $arch build"
    case $arch in
        win32) tc=toolchain-mingw-i686.cmake ;;
        win64) tc=toolchain-mingw-x86_64.cmake ;;
    esac
    mkdir -p "$build"
    cmake -S "$root" -B "$build/$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$tc" \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/package-$arch-configure.log" 2>&1 \
        || { tail -30 "$build/package-$arch-configure.log"; exit 1; }
    cmake --build "$build/$arch" -j "$jobs" --target QRXSnap qrxsnap-grab qrx_idl \
          >"$build/package-$arch-build.log" 2>&1 \
        || { tail -30 "$build/package-$arch-build.log"; exit 1; }
done

# What is shipped: the modules and tools without their debugging information.
rm -rf "$work"
mkdir -p "$work/files/x86" "$work/files/x64"
for pair in x86:win32:i686 x64:win64:x86_64; do
    IFS=: read -r tag arch triple <<<"$pair"
    "$triple-w64-mingw32-strip" -o "$work/files/$tag/QRXSnap.ax" "$build/$arch/module/QRXSnap.ax"
    "$triple-w64-mingw32-strip" -o "$work/files/$tag/qrxsnap-grab.exe" "$build/$arch/tools/qrxsnap-grab.exe"
done

echo "== the modules' own registration, in a Wine prefix of its own"
source "$root/scripts/wine-env.sh"
wine_env_start "$work/wine" >/dev/null
trap wine_env_stop EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }
for pair in x86:32:syswow64 x64:64:system32; do
    IFS=: read -r tag bits sysdir <<<"$pair"
    stage="C:\\qrxsnap-stage\\$tag"
    mkdir -p "$WINEPREFIX/drive_c/qrxsnap-stage/$tag"
    cp "$work/files/$tag/QRXSnap.ax" "$WINEPREFIX/drive_c/qrxsnap-stage/$tag/"
    regsvr32="C:\\windows\\$sysdir\\regsvr32.exe"
    wine reg export HKCR "$(winpath "$work/before$bits.reg")" /reg:$bits /y </dev/null >/dev/null 2>&1
    wine "$regsvr32" /s "$stage\\QRXSnap.ax" </dev/null >/dev/null 2>&1 \
        || { echo "regsvr32 could not register the $bits-bit module" >&2; exit 1; }
    wine reg export HKCR "$(winpath "$work/after$bits.reg")" /reg:$bits /y </dev/null >/dev/null 2>&1
    wine "$regsvr32" /s /u "$stage\\QRXSnap.ax" </dev/null >/dev/null 2>&1 \
        || { echo "regsvr32 could not unregister the $bits-bit module" >&2; exit 1; }
    printf '%s\n' "$stage" >"$work/stage$bits.txt"
done
wine_env_stop
trap - EXIT

echo "== installer packages"
rm -rf "$dist"
mkdir -p "$dist"
for arch in x86 x64; do
    bash "$root/scripts/package/build-msi.sh" "$work" "$arch" "$version" "$dist/QRXSnap-$version-$arch.msi"
done

echo "== release folder"
release=$dist/QRXSnap-$version
mkdir -p "$release/include/win32" "$release/include/win64" "$release/docs"
cp -r "$work/files/x86" "$work/files/x64" "$release/"
cp "$root/include/qrxsnap.h" "$root/include/QRXSnap.cs" "$release/include/"
# The IDL as it was compiled: its type library version written in.
sed "s/version(QRX_TYPELIB_VERSION)/version($(cut -d. -f1,2 <<<"$version"))/" \
    "$root/include/qrxsnap.idl" >"$release/include/qrxsnap.idl"
cp "$build/win32/include/qrxsnap.tlb" "$release/include/win32/"
cp "$build/win64/include/qrxsnap.tlb" "$release/include/win64/"
cp "$root/README.md" "$root/CHANGELOG.md" "$release/"
cp "$root"/docs/*.md "$root"/docs/*.png "$release/docs/"

echo "wrote $dist:"
(cd "$dist" && find . -type f | sort | sed 's|^\./|  |')

if [ "${QRX_PACKAGE_TEST:-1}" != 0 ]; then
    echo "== the packages under Wine"
    bash "$root/tests/package/package-test.sh" "$work" "$dist"
fi
