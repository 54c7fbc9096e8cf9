#!/usr/bin/env bash
# Checks a built module image: the right kind of PE DLL for its bitness, importing only Windows
# system DLLs, exporting exactly the COM server functions (the four, and DllInstall for per-user
# registration) by name under its own name.
#   check-module.sh win32|win64 path/to/QRXSnap.ax [export-name]
set -euo pipefail

arch=$1
image=$2
name=${3:-QRXSnap.ax}

case $arch in
    win32) objdump=i686-w64-mingw32-objdump; format=pei-i386; magic=010b ;;
    win64) objdump=x86_64-w64-mingw32-objdump; format=pei-x86-64; magic=020b ;;
    *) echo "unknown arch: $arch" >&2; exit 2 ;;
esac

fail=0
complain() { echo "check-module: $image: $*" >&2; fail=1; }

[ -f "$image" ] || { complain "missing"; exit 1; }
dump=$("$objdump" -p "$image")

grep -q "file format $format\$" <<<"$dump" || complain "not $format: $(grep -m1 'file format' <<<"$dump")"
grep -Eq "^Magic[[:space:]]+$magic" <<<"$dump" || complain "optional header magic is not $magic"
grep -Eq "^Characteristics" <<<"$dump" && { sed -n '/^Characteristics/,/^$/p' <<<"$dump" | grep -q "DLL" || complain "not a DLL"; }

# Windows system DLLs only: nothing from the compiler's runtime (libgcc, libstdc++, winpthread).
system_dlls="kernel32 user32 gdi32 advapi32 ole32 oleaut32 rpcrt4 msvcrt version shell32 shlwapi comctl32 comdlg32 winmm"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sed 's/\.dll$//' | sort -u)
[ -n "$imports" ] || complain "no import table"
for dll in $imports; do
    grep -qw "$dll" <<<"$system_dlls" || complain "imports $dll.dll, which is not a Windows system DLL"
done

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
expected=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer)
[ "$exports" = "$expected" ] || complain "exports are not the five server functions: $(echo $exports)"
export_name=$(sed -n 's/^Name[[:space:]]\+[0-9a-f]\+[[:space:]]\+//p' <<<"$dump" | head -1)
[ "$export_name" = "$name" ] || complain "export directory names '$export_name', not '$name'"

if command -v file >/dev/null; then
    kind=$(file -b "$image")
    case $arch in
        win32) want="PE32 executable (DLL)*Intel 80386*" ;;
        win64) want="PE32+ executable (DLL)*x86-64*" ;;
    esac
    # shellcheck disable=SC2254
    case $kind in $want) ;; *) complain "file says: $kind" ;; esac
fi

[ $fail = 0 ] && echo "check-module: $image: $format DLL, imports $(echo $imports), exports $(echo $exports)"
exit $fail
