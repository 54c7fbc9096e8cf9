#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing the module.
# Idempotent: checks each package first and calls apt-get only for what is missing.
set -euo pipefail

want_64=${QRX_WITH_WIN64:-1}

need=()
have_pkg() { dpkg -s "$1" >/dev/null 2>&1; }

pkgs=(cmake make gcc g++ googletest libbenchmark-dev libgtest-dev g++-mingw-w64-i686 mingw-w64-i686-dev
      xvfb xauth x11-apps imagemagick libyuv-dev file binutils-mingw-w64-i686)
# widl for the public IDL (header, type library, proxy/stub); mcs compiles the C# declarations.
pkgs+=(mingw-w64-tools mono-mcs)
# The installer packages: wixl makes them, msitools' msibuild and msiinfo edit and read them,
# python3 turns the module's registration into the packages' source.
pkgs+=(wixl msitools python3)
# clang and its fuzzer runtime for the libFuzzer targets of the native tests.
pkgs+=(clang libclang-rt-14-dev)
if [ "$want_64" = 1 ]; then
    pkgs+=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev binutils-mingw-w64-x86-64)
fi
for p in "${pkgs[@]}"; do have_pkg "$p" || need+=("$p"); done

# Wine for 32-bit programs needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    added_arch=1
fi
have_pkg wine || need+=(wine)
have_pkg wine32:i386 || need+=(wine32:i386)
if [ "$want_64" = 1 ]; then
    have_pkg wine64 || need+=(wine64)
fi

if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
