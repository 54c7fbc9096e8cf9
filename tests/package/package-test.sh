#!/usr/bin/env bash
# The installer packages under Wine, each in a fresh prefix of its own: msiexec installs the
# package; the installed tool, without --module, finds the registered filter and writes a
# snapshot; a repair, the same version built again and an upgrade to a higher version leave one
# installation and the same registration; msiexec removes it, and the registry and the files of the prefix are then what
# they were before the installation.
#   package-test.sh WORK DIST
# WORK and DIST are what scripts/package.sh left (build/package and dist). The package of the
# higher version is made here from WORK, as scripts/package.sh makes the others.
set -uo pipefail

work=$(cd "$1" && pwd)
dist=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(head -1 "$root/VERSION")
higher=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }' <<<"$version")
out=$work/test
failures=0
filter_server='HKCR\CLSID\{5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}\InprocServer32'

source "$root/scripts/wine-env.sh"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
fail() { echo "FAIL [$pkg]: $*"; failures=$((failures + 1)); }
quiet() { "$@" </dev/null >/dev/null 2>&1; }

# An export as text, one key a paragraph, without what is no installation's doing: what Wine
# itself changes as processes start (a counter of service starts, a key for each new display
# device), and the empty keys in which Windows Installer keeps its records of installed
# products, which Windows has from the start and Wine makes on the first installation.
readable() {
    iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r' | awk '
        BEGIN { RS = ""; ORS = "\n\n" }
        /^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\(ServiceCurrent|Video\\)/ { next }
        /^\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\Installer\\(UpgradeCodes|UserData))[^]]*\]$/ { next }
        { print }'
}

# The whole registry as Wine's reg export writes it (both views of the machine's keys, the
# user's keys), and every file under drive C with its size.
snapshot() {
    local to=$1 view
    mkdir -p "$to"
    for view in 32 64; do
        quiet wine reg export HKLM "$(winpath "$to/hklm$view.reg")" /reg:$view /y
        readable "$to/hklm$view.reg" >"$to/hklm$view.txt"
    done
    quiet wine reg export HKCU "$(winpath "$to/hkcu.reg")" /y
    readable "$to/hkcu.reg" >"$to/hkcu.txt"
    rm -f "$to"/*.reg
    (cd "$WINEPREFIX/drive_c" && find . -type f -printf '%p %s\n' | LC_ALL=C sort) >"$to/files.txt"
}

# What the machine's classes hold of the filter, in both views (the module's entries only).
registration() {
    local view
    for view in 32 64; do
        awk 'BEGIN { RS = ""; ORS = "\n\n" } /^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\[^]]*(5D1F7A4|460255A7)/' \
            "$1/hklm$view.txt"
    done
}

# The installed products' entries, in both views.
uninstall_entries() {
    local view
    for view in 32 64; do
        wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view \
            </dev/null 2>/dev/null | tr -d '\r'
    done
}
installations() {
    uninstall_entries | grep -c 'DisplayName.*REG_SZ.*QRXSnap'
}

# The installed tools, without --module: each must find the registered filter.
tools_work() {
    local tool shot n=0
    for tool in "${tools[@]}"; do
        n=$((n + 1))
        shot=$out/$pkg-$1-$n.png
        rm -f "$shot"
        if ! (cd "$out" && wine "$tool" --output "$(basename "$shot")" </dev/null >"$out/$pkg-$1-$n.log" 2>&1); then
            fail "$1: $tool failed: $(tail -3 "$out/$pkg-$1-$n.log" | tr -d '\r')"
        elif ! grep -q '(registered)' "$out/$pkg-$1-$n.log"; then
            fail "$1: $tool did not use the registered filter"
        elif [ ! -s "$shot" ]; then
            fail "$1: $tool wrote no snapshot"
        fi
    done
}

same() {
    if ! diff -u "$2" "$3" >"$out/$pkg-$1.diff"; then
        fail "$1: $(head -30 "$out/$pkg-$1.diff")"
    fi
}

rm -rf "$out"
mkdir -p "$out"
bash "$root/scripts/package/build-msi.sh" "$work" x86 "$higher" "$out/QRXSnap-$higher-x86.msi" >/dev/null || exit 1
bash "$root/scripts/package/build-msi.sh" "$work" x64 "$higher" "$out/QRXSnap-$higher-x64.msi" >/dev/null || exit 1

for pkg in x86 x64; do
    msi=$dist/QRXSnap-$version-$pkg.msi
    next=$out/QRXSnap-$higher-$pkg.msi
    case $pkg in
        x86) tools=('C:\Program Files (x86)\QRXSnap\qrxsnap-grab.exe')
             modules=('Program Files (x86)/QRXSnap/QRXSnap.ax')
             views=(32) ;;
        x64) tools=('C:\Program Files (x86)\QRXSnap\qrxsnap-grab.exe' 'C:\Program Files\QRXSnap\qrxsnap-grab.exe')
             modules=('Program Files/QRXSnap/QRXSnap.ax' 'Program Files (x86)/QRXSnap/QRXSnap.ax')
             views=(64 32) ;;
    esac
    wine_env_start "$out/wine-$pkg" >/dev/null || { fail "no Wine prefix"; continue; }
    snapshot "$out/$pkg-before"

    quiet wine msiexec /i "$(winpath "$msi")" /qn || fail "msiexec /i exited $?"
    snapshot "$out/$pkg-installed"
    registration "$out/$pkg-installed" >"$out/$pkg-installed.classes"
    [ -s "$out/$pkg-installed.classes" ] || fail "the installation registered nothing"
    [ "$(installations)" = 1 ] || fail "installed: $(installations) installations, not 1"
    tools_work installed
    # The installation registers what the module's own registration writes: registering the
    # installed modules again changes nothing (but the type library's help folder, which the
    # installer writes with a closing backslash).
    for view in "${views[@]}"; do
        case $view in 32) sysdir=syswow64; m='C:\Program Files (x86)\QRXSnap\QRXSnap.ax' ;;
                      64) sysdir=system32; m='C:\Program Files\QRXSnap\QRXSnap.ax' ;; esac
        quiet wine "C:\\windows\\$sysdir\\regsvr32.exe" /s "$m" || fail "regsvr32 $m exited $?"
    done
    snapshot "$out/$pkg-reregistered"
    registration "$out/$pkg-reregistered" | sed '/HELPDIR\]$/{n;s/\\\\"$/"/}' >"$out/$pkg-reregistered.classes"
    sed '/HELPDIR\]$/{n;s/\\\\"$/"/}' "$out/$pkg-installed.classes" >"$out/$pkg-installed-nohelp.classes"
    same regsvr32 "$out/$pkg-installed-nohelp.classes" "$out/$pkg-reregistered.classes"

    # A repair puts back a removed module and a removed registry value. (Wine's msiexec /f
    # does not repair; /i with REINSTALL is the same request.)
    rm -f "$WINEPREFIX/drive_c/${modules[0]}"
    quiet wine reg delete "$filter_server" /ve /f /reg:${views[0]} || fail "the filter's server entry is not there"
    quiet wine msiexec /i "$(winpath "$msi")" REINSTALL=ALL REINSTALLMODE=amus /qn || fail "repair exited $?"
    [ -s "$WINEPREFIX/drive_c/${modules[0]}" ] || fail "the repair did not put back ${modules[0]}"
    snapshot "$out/$pkg-repaired"
    registration "$out/$pkg-repaired" >"$out/$pkg-repaired.classes"
    same repair "$out/$pkg-installed.classes" "$out/$pkg-repaired.classes"
    [ "$(installations)" = 1 ] || fail "repaired: $(installations) installations, not 1"

    # The same version built again is the same product: installing it leaves one installation.
    bash "$root/scripts/package/build-msi.sh" "$work" "$pkg" "$version" "$out/rebuilt-$pkg.msi" >/dev/null \
        || fail "the package could not be built again"
    quiet wine msiexec /i "$(winpath "$out/rebuilt-$pkg.msi")" /qn
    [ "$(installations)" = 1 ] || fail "installed again: $(installations) installations, not 1"

    quiet wine msiexec /i "$(winpath "$next")" /qn || fail "msiexec /i of $higher exited $?"
    snapshot "$out/$pkg-upgraded"
    registration "$out/$pkg-upgraded" >"$out/$pkg-upgraded.classes"
    same upgrade "$out/$pkg-installed.classes" "$out/$pkg-upgraded.classes"
    [ "$(installations)" = 1 ] || fail "upgraded: $(installations) installations, not 1"
    uninstall_entries | grep "DisplayVersion.*REG_SZ.*$higher" >/dev/null || fail "upgraded: version $higher is not the one installed"
    tools_work upgraded

    quiet wine msiexec /x "$(winpath "$next")" /qn || fail "msiexec /x exited $?"
    snapshot "$out/$pkg-removed"
    [ "$(installations)" = 0 ] || fail "removed: $(installations) installations left"
    for f in hklm32.txt hklm64.txt hkcu.txt files.txt; do
        same "removed-$f" "$out/$pkg-before/$f" "$out/$pkg-removed/$f"
    done
    wine_env_stop
    echo "package $pkg: checked"
done

if [ "$failures" -gt 0 ]; then
    echo "package test: $failures failures"
    exit 1
fi
echo "package test: both packages install, work, repair, upgrade and uninstall without a trace"
