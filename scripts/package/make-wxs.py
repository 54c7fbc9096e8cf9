#!/usr/bin/env python3
"""Writes the WiX source of one installer package from what the module's own registration wrote.

    make-wxs.py --arch x86|x64 --version V --out PKG.wxs --manifest FILE
                (--module BITS DIR STAGE_DIR BEFORE.reg AFTER.reg)...

For each module (BITS 32 or 64) BEFORE.reg and AFTER.reg are exports of HKEY_CLASSES_ROOT, in the
module's registry view, made just before and just after regsvr32 registered the module copied
to STAGE_DIR (a Windows path); DIR holds the files to install (QRXSnap.ax, qrxsnap-grab.exe). The
values registration added become the package's Registry rows, with the staged module's path
replaced by the installed file's and its folder by the installed folder. Registration may only
add: a changed or removed value, or a key left empty, stops the build.

The binary values are listed in the manifest (one "ROW_ID HEX" a line): wixl writes every value
as a string, so package.sh rewrites those rows after wixl has made the package.
"""

import argparse
import os
import re
import sys
import uuid
from xml.sax.saxutils import quoteattr

# Fixed: Windows Installer finds earlier versions of a package by its upgrade code, and keeps a
# component's registration apart from another's by the component's code.
UPGRADE_CODES = {
    "x86": "3C6E2A51-8F0B-4D27-A4C9-5E1B7D2F9A30",
    "x64": "3C6E2A51-8F0B-4D27-A4C9-5E1B7D2F9A64",
}
COMPONENT_NAMESPACE = uuid.UUID("9B4F0C1E-2D7A-4E63-8A15-C3D2E1F0A7B6")


def fail(message):
    sys.exit("make-wxs: " + message)


def read_reg(path):
    """Parses a regedit export (UTF-16) into {key: {name: (kind, data)}}; kind is sz, dword or hex."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    lines = text.replace("\r\n", "\n").split("\n")
    keys = {}
    current = None
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        # Only binary data runs on over lines ending in a backslash; strings end in a quote.
        while line.endswith("\\") and i < len(lines):
            line = line[:-1] + lines[i].strip()
            i += 1
        if not line or line.startswith("Windows Registry Editor") or line.startswith("REGEDIT"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            keys.setdefault(current, {})
            continue
        if current is None:
            fail("%s: value outside a key: %r" % (path, line))
        name, value = split_value(line, path)
        keys[current][name] = value
    return keys


def split_value(line, path):
    if line.startswith("@="):
        name, rest = "", line[2:]
    elif line.startswith('"'):
        j = 1
        out = []
        while j < len(line) and line[j] != '"':
            if line[j] == "\\" and j + 1 < len(line):
                j += 1
            out.append(line[j])
            j += 1
        if line[j + 1:j + 2] != "=":
            fail("%s: cannot read %r" % (path, line))
        name, rest = "".join(out), line[j + 2:]
    else:
        fail("%s: cannot read %r" % (path, line))
    if rest.startswith('"') and rest.endswith('"'):
        return name, ("sz", rest[1:-1].replace('\\"', '"').replace("\\\\", "\\"))
    if rest.startswith("dword:"):
        return name, ("dword", int(rest[6:], 16))
    if rest.startswith("hex:"):
        return name, ("hex", rest[4:].replace(",", "").replace(" ", "").lower())
    fail("%s: a value of a kind the package cannot carry: %r" % (path, line))


def view_of(key):
    # The export of one view also shows the other view's keys under Wow6432Node.
    return None if re.search(r"\\wow6432node(\\|$)", key, re.I) else key


def added_values(before_path, after_path):
    before = read_reg(before_path)
    after = read_reg(after_path)
    before_lower = {k.lower(): v for k, v in before.items() if view_of(k)}
    added = []
    for key, values in sorted(after.items()):
        if not view_of(key):
            continue
        old = before_lower.get(key.lower(), {})
        for name, value in sorted(values.items()):
            if name in old:
                if old[name] != value:
                    fail("registration changed %s\\%s, which existed before" % (key, name or "@"))
                continue
            added.append((key, name, value))
        # An added key without values and without added subkeys would be lost: MSI writes values.
        if key.lower() not in before_lower and not values:
            prefix = key.lower() + "\\"
            if not any(k.lower().startswith(prefix) for k in after):
                fail("registration made the empty key %s, which a package cannot carry" % key)
    for key, values in before.items():
        if view_of(key) and key not in after and key.lower() not in {k.lower() for k in after}:
            fail("registration removed %s" % key)
    if not added:
        fail("%s and %s do not differ: the module registered nothing" % (before_path, after_path))
    return added


def source(folder, name, wxs):
    # wixl takes file sources relative to the folder it runs in: the .wxs file's.
    return os.path.relpath(os.path.join(folder, name), os.path.dirname(os.path.abspath(wxs)))


def formatted(text):
    # Registry values are MSI formatted text: brackets would name properties.
    return re.sub(r"[\[\]]", lambda m: "[\\" + m.group(0) + "]", text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", choices=["x86", "x64"], required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--module", nargs=5, action="append", required=True,
                        metavar=("BITS", "DIR", "STAGE_DIR", "BEFORE", "AFTER"))
    args = parser.parse_args()
    if not re.fullmatch(r"\d{1,3}\.\d{1,3}\.\d{1,5}", args.version):
        fail("version %r is not MAJOR.MINOR.BUILD as Windows Installer compares it" % args.version)

    x = []
    binaries = []
    features = []
    dirs = {}
    for bits, src_dir, stage_dir, before, after in args.module:
        tag = "x64" if bits == "64" else "x86"
        win64 = bits == "64"
        root = "ProgramFiles64Folder" if win64 else "ProgramFilesFolder"
        dir_id = "INSTALLDIR_" + tag.upper()
        module_id = "QRXSnap.%s.ax" % tag
        tool_id = "qrxsnap_grab.%s.exe" % tag
        stage_dir = stage_dir.rstrip("\\")
        stage_module = stage_dir + "\\QRXSnap.ax"
        rows = []
        for n, (key, name, (kind, data)) in enumerate(added_values(before, after)):
            row_id = "reg_%s_%03d" % (tag, n)
            attrs = 'Id="%s" Root="HKCR" Key=%s' % (row_id, quoteattr(key.split("\\", 1)[1]))
            if name:
                attrs += " Name=%s" % quoteattr(formatted(name))
            if kind == "sz":
                value = formatted(data)
                # The module's path first, then its folder: the installed ones in their place.
                value = value.replace(formatted(stage_module), "[#%s]" % module_id)
                value = value.replace(formatted(stage_dir), "[%s]" % dir_id)
                if "qrxsnap-stage" in value.lower():
                    fail("%s\\%s names the staged module in a way not replaced: %r" % (key, name, data))
                attrs += ' Type="string" Value=%s' % quoteattr(value)
            elif kind == "dword":
                attrs += ' Type="integer" Value="%d"' % data
            else:
                # Rewritten to binary after wixl (see the module's docstring).
                attrs += ' Type="string" Value="binary"'
                binaries.append((row_id, data))
            rows.append("            <RegistryValue %s/>" % attrs)
        comp_module = "Module" + tag.upper()
        comp_tool = "Tool" + tag.upper()
        guid = lambda name: str(uuid.uuid5(COMPONENT_NAMESPACE, name)).upper()
        w64 = ' Win64="yes"' if win64 else ""
        body = [
            '          <Component Id="%s" Guid="%s"%s>' % (comp_module, guid(comp_module), w64),
            '            <File Id="%s" Name="QRXSnap.ax" Source=%s KeyPath="yes"/>'
            % (module_id, quoteattr(source(src_dir, "QRXSnap.ax", args.out))),
        ] + rows + [
            "          </Component>",
            '          <Component Id="%s" Guid="%s"%s>' % (comp_tool, guid(comp_tool), w64),
            '            <File Id="%s" Name="qrxsnap-grab.exe" Source=%s KeyPath="yes"/>'
            % (tool_id, quoteattr(source(src_dir, "qrxsnap-grab.exe", args.out))),
            "          </Component>",
        ]
        dirs.setdefault(root, []).append((dir_id, body))
        features += [comp_module, comp_tool]

    bits_name = "64-bit" if args.arch == "x64" else "32-bit"
    x.append('<?xml version="1.0" encoding="utf-8"?>')
    x.append("<!-- Made by scripts/package/make-wxs.py from the module's own registration. -->")
    x.append('<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">')
    # One product code per version and package: a package rebuilt at the same version is the same
    # product (Windows Installer repairs it or refuses it), never a second installation beside it.
    product = str(uuid.uuid5(COMPONENT_NAMESPACE, "product %s %s" % (args.arch, args.version))).upper()
    x.append('  <Product Id="%s" Name="QRXSnap %s (%s Windows)" Language="1033" Version="%s"'
             % (product, args.version, bits_name, args.version))
    x.append('           Manufacturer="The QRXSnap developers" UpgradeCode="%s">' % UPGRADE_CODES[args.arch])
    x.append('    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"')
    x.append('             Description="Tarvessen Zemvo SnapShot, a DirectShow filter"/>')
    x.append('    <MajorUpgrade DowngradeErrorMessage="A newer version of QRXSnap is already installed."/>')
    x.append('    <Media Id="1" Cabinet="qrxsnap.cab" EmbedCab="yes"/>')
    x.append('    <Directory Id="TARGETDIR" Name="SourceDir">')
    for root, entries in dirs.items():
        x.append('      <Directory Id="%s">' % root)
        for dir_id, body in entries:
            x.append('        <Directory Id="%s" Name="QRXSnap">' % dir_id)
            x += body
            x.append("        </Directory>")
        x.append("      </Directory>")
    x.append("    </Directory>")
    x.append('    <Feature Id="Complete" Title="QRXSnap" Level="1">')
    x += ['      <ComponentRef Id="%s"/>' % c for c in features]
    x.append("    </Feature>")
    x.append("  </Product>")
    x.append("</Wix>")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(x) + "\n")
    with open(args.manifest, "w") as f:
        for row_id, data in binaries:
            f.write("%s %s\n" % (row_id, data))


if __name__ == "__main__":
    main()
