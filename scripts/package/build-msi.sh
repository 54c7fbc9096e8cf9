#!/usr/bin/env bash
# Makes one installer package from what scripts/package.sh left in its work folder (the stripped
# files and the registry exports around each module's registration).
#   build-msi.sh WORK x86|x64 VERSION OUT.msi
# x86: the 32-bit module and tool, for 32-bit Windows; x64: both modules and tools, each
# registered in its own registry view, for 64-bit Windows.
set -euo pipefail

work=$1 arch=$2 version=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)

module_args() {
    local tag=$1 bits=$2
    printf '%s\n' --module "$bits" "$work/files/$tag" "$(head -1 "$work/stage$bits.txt")" \
        "$work/before$bits.reg" "$work/after$bits.reg"
}
mapfile -t modules < <(module_args x86 32)
if [ "$arch" = x64 ]; then
    mapfile -t -O ${#modules[@]} modules < <(module_args x64 64)
fi

wxs=$work/QRXSnap-$version-$arch.wxs
binaries=$work/QRXSnap-$version-$arch.binary
python3 "$here/make-wxs.py" --arch "$arch" --version "$version" --out "$wxs" --manifest "$binaries" "${modules[@]}"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$(dirname "$wxs")" && wixl -a "$arch" -o "$out" "$(basename "$wxs")")
# wixl writes every registry value as a string: the binary ones (the filter's FilterData) are made
# binary here, as "#x" followed by their bytes in hexadecimal.
while read -r row data; do
    msibuild "$out" -q "UPDATE \`Registry\` SET \`Value\`='#x$data' WHERE \`Registry\`='$row'"
done <"$binaries"
echo "wrote $out"
