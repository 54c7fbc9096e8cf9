#!/usr/bin/env bash
# scripts/package/make-wxs.py on small registry exports: what registration added becomes the
# package's rows, with the staged module's path and folder replaced by the installed ones and the
# binary values listed for rewriting; registration that changes or removes what was there, leaves
# an empty key, adds nothing, or names the staged folder in a way not replaced stops the build.
set -uo pipefail

tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A regedit export (UTF-16 with CRLF lines) of the lines given.
export_of() {
    { printf 'Windows Registry Editor Version 5.00\n\n'; printf '%s\n' "$@"; } | sed 's/$/\r/' \
        | iconv -f UTF-8 -t UTF-16 >"$dir/$name"
}

base=('[HKEY_CLASSES_ROOT\CLSID]' ''
      '[HKEY_CLASSES_ROOT\CLSID\{11111111-0000-0000-0000-000000000000}]' '@="Other"' '')
name=before.reg export_of "${base[@]}"

run() { # expected outcome, then the lines registration leaves
    local want=$1
    shift
    name=after.reg export_of "$@"
    if python3 "$tool" --arch x64 --version 1.2.3 --out "$dir/out.wxs" --manifest "$dir/out.bin" \
        --module 64 "$dir/files" 'C:\qrxsnap-stage\x64' "$dir/before.reg" "$dir/after.reg" >"$dir/log" 2>&1; then
        got=ok
    else
        got=refused
    fi
    [ "$got" = "$want" ] || fail "$want expected, got $got: $(cat "$dir/log")"
}

# What a module's registration writes: a server with its path, a filter entry with binary data
# run over lines, a folder, a value with brackets (MSI's formatted text).
run ok "${base[@]}" \
    '[HKEY_CLASSES_ROOT\CLSID\{22222222-0000-0000-0000-000000000000}]' '@="Filter [1]"' '' \
    '[HKEY_CLASSES_ROOT\CLSID\{22222222-0000-0000-0000-000000000000}\InprocServer32]' \
    '@="C:\\qrxsnap-stage\\x64\\QRXSnap.ax"' '"ThreadingModel"="Both"' '' \
    '[HKEY_CLASSES_ROOT\TypeLib\{33333333-0000-0000-0000-000000000000}\1.e\HELPDIR]' '@="C:\\qrxsnap-stage\\x64"' '' \
    '[HKEY_CLASSES_ROOT\Instance\{22222222-0000-0000-0000-000000000000}]' \
    '"FilterData"=hex:02,00,00,00,00,00,20,00,\' '  ff,0a' '"Merit"=dword:00200000' '' \
    '[HKEY_CLASSES_ROOT\Wow6432Node\CLSID\{22222222-0000-0000-0000-000000000000}]' '@="the other view"' ''
if [ "$got" = ok ]; then
    wxs=$(cat "$dir/out.wxs")
    for want in 'Key="CLSID\{22222222-0000-0000-0000-000000000000}\InprocServer32" Type="string" Value="[#QRXSnap.x64.ax]"' \
                'Name="ThreadingModel" Type="string" Value="Both"' \
                'Key="TypeLib\{33333333-0000-0000-0000-000000000000}\1.e\HELPDIR" Type="string" Value="[INSTALLDIR_X64]"' \
                'Value="Filter [\[]1[\]]"' \
                'Name="Merit" Type="integer" Value="2097152"' \
                'Version="1.2.3"' 'Win64="yes"'; do
        grep -qF "$want" <<<"$wxs" || fail "the package source lacks: $want"
    done
    grep -q 'Other\|the other view' <<<"$wxs" && fail "a key that was there, or the other view's, became a row"
    grep -Eq '^reg_x64_[0-9]+ 0200000000002000ff0a$' "$dir/out.bin" || fail "binary manifest: $(cat "$dir/out.bin")"
    [ "$(wc -l <"$dir/out.bin")" = 1 ] || fail "binary manifest: $(cat "$dir/out.bin")"
fi

# What a package cannot carry, or what registration must not do; each beside a value that a
# package could carry.
added=('[HKEY_CLASSES_ROOT\CLSID\{66666666-0000-0000-0000-000000000000}]' '@="Added"' '')
run refused "${base[@]//Other/Changed}" "${added[@]}"
run refused '[HKEY_CLASSES_ROOT\CLSID]' '' "${added[@]}"
run refused "${base[@]}" '[HKEY_CLASSES_ROOT\CLSID\{44444444-0000-0000-0000-000000000000}]' ''
run refused "${base[@]}"
run refused "${base[@]}" '[HKEY_CLASSES_ROOT\CLSID\{55555555-0000-0000-0000-000000000000}]' \
    '@="C:\\QRXSNAP-STAGE\\x64\\QRXSnap.ax"' ''
run refused "${base[@]}" '[HKEY_CLASSES_ROOT\CLSID\{55555555-0000-0000-0000-000000000000}]' \
    '"Paths"=hex(7):41,00,00,00,00,00' ''

[ "$failures" = 0 ] && echo "make-wxs: every case as expected"
exit $((failures > 0))
