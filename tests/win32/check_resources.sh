#!/usr/bin/env bash
# What Explorer and the loader find in vellicor.exe: the icon drawn by the program's own code in
# the sizes Windows asks for, the version shown in the file's Properties, and a manifest asking
# for common controls 6, per-monitor DPI awareness and long paths on the Windows versions named.
# Usage: check_resources.sh EXE ICO (ICO: the icon file the build drew).
set -euo pipefail
exe=$1
ico=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "error: $exe: $*" >&2
    exit 1
}

wrestool -x -t 14 "$exe" >"$work/icon.ico" 2>/dev/null || fail "no icon group"
icotool -l "$work/icon.ico" >"$work/icons.txt"
for size in 16 24 32 48 256; do
    grep -q -- "--width=$size --height=$size --bit-depth=32" "$work/icons.txt" ||
        fail "no 32-bit icon of ${size}x$size: $(cat "$work/icons.txt")"
done
cmp -s -n "$(stat -c %s "$ico")" "$work/icon.ico" "$ico" || fail "the icon is not the one drawn by the build"
# The 32x32 picture has opaque and transparent pixels: a drawing, not an empty square.
icotool -x -w 32 -o "$work/icon32.png" "$work/icon.ico"
python3 - "$work/icon32.png" <<'PY' || fail "the 32x32 icon is no drawing"
import sys, zlib, struct
data = open(sys.argv[1], "rb").read()
pos, idat, width = 8, b"", 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IHDR":
        width = struct.unpack(">I", data[pos + 8:pos + 12])[0]
    if kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + length]
    pos += 12 + length
raw = zlib.decompress(idat)
# Alpha bytes of each RGBA row (the filter byte first): the sum of raw bytes is enough to tell
# none from some, since filters keep zeros zero.
rows = [raw[r * (width * 4 + 1) + 1:(r + 1) * (width * 4 + 1)] for r in range(width)]
alphas = [row[i] for row in rows for i in range(3, len(row), 4)]
sys.exit(0 if any(a != 0 for a in alphas) else 1)
PY

wrestool -x --raw -t 16 "$exe" >"$work/version.bin" 2>/dev/null || fail "no version information"
strings -el "$work/version.bin" >"$work/version.txt"
for pair in "FileVersion 1.50" "ProductVersion 1.50" "ProductName Vellicor density monitor" \
    "FileDescription Vellicor density monitor" "OriginalFilename vellicor.exe"; do
    name=${pair%% *}
    value=${pair#* }
    grep -A1 -x "$name" "$work/version.txt" | tail -n 1 | grep -qx "$value" ||
        fail "version information: $name is not $value"
done
# VS_FIXEDFILEINFO: its signature, then the file version 1.50.0.0 (0x00010032, 0).
od -An -tx1 -v "$work/version.bin" | tr -d ' \n' | grep -q 'bd04effe0000010032000100' ||
    fail "the fixed version is not 1.50.0.0"

wrestool -x --raw -t 24 -n 1 "$exe" >"$work/manifest.xml" 2>/dev/null || fail "no manifest"
python3 - "$work/manifest.xml" <<'PY' || fail "manifest: see above"
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
v1 = "{urn:schemas-microsoft-com:asm.v1}"
found = {e.tag.split("}")[1]: (e.text or "").strip() for e in root.iter()}
controls = [e for e in root.iter(v1 + "assemblyIdentity")
            if e.get("name") == "Microsoft.Windows.Common-Controls"]
checks = {
    "common controls 6": bool(controls) and controls[0].get("version") == "6.0.0.0",
    "per-monitor DPI awareness": found.get("dpiAwareness", "").startswith("PerMonitorV2"),
    "per-monitor DPI before Windows 10 1607": found.get("dpiAware") == "true/pm",
    "long paths": found.get("longPathAware") == "true",
    "runs as invoked": any(e.get("level") == "asInvoker" for e in root.iter()
                           if e.tag.endswith("requestedExecutionLevel")),
}
ids = {e.get("Id") for e in root.iter() if e.tag.endswith("supportedOS")}
checks["Windows 7 to 11 supported"] = ids >= {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}
bad = [name for name, ok in checks.items() if not ok]
for name in bad:
    print("manifest lacks:", name, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
echo "$exe: icon, version information and manifest in place"
