#!/usr/bin/env bash
# The Windows installers and zips: for each architecture (x64 from build/windows, x86 from
# build/windows-i686) an MSI built by wixl and a zip of the same files, in build/windows-package:
#   vellicor-VERSION-ARCH.msi   per-user install into %LOCALAPPDATA%\Programs\Vellicor
#   vellicor-VERSION-ARCH.zip   vellicor-VERSION-ARCH\vellicor.exe and README.txt
# Builds the programs first (scripts/windows-build.sh). Needs the packages of scripts/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
version=1.50
out=build/windows-package
scripts/windows-build.sh >/dev/null
rm -rf "$out"
mkdir -p "$out"

# GUIDs per architecture: the two installs are different products that may sit side by side.
package() {
    local arch=$1 build=$2 name=$3 upgrade=$4 program_guid=$5 shortcut_guid=$6
    local stage="$out/vellicor-$version-$arch"
    mkdir -p "$stage"
    cp "$build/vellicor.exe" "$stage/vellicor.exe"
    # README.txt as Notepad reads it everywhere: UTF-8 with a byte order mark, CR LF.
    {
        printf '\xef\xbb\xbf'
        sed -e "s/@VELLICOR_VERSION@/$version/" -e "s/@VELLICOR_ARCH_NAME@/$name/" -e 's/$/\r/' \
            packaging/windows/README.txt
    } >"$stage/README.txt"
    # wixl takes the files from the folder it runs in.
    local sources="$out/msi-$arch"
    mkdir -p "$sources"
    cp "$stage/vellicor.exe" "$stage/README.txt" "$build/packaging/vellicor.ico" "$sources/"
    (cd "$sources" && wixl -a "$arch" -o "$top/$out/vellicor-$version-$arch.msi" \
        -D Version="$version" -D Arch="$arch" -D UpgradeCode="$upgrade" \
        -D ProgramGuid="$program_guid" -D ShortcutGuid="$shortcut_guid" \
        "$top/packaging/windows/vellicor.wxs")
    rm -rf "$sources"
    (cd "$out" && cmake -E tar cf "vellicor-$version-$arch.zip" --format=zip "vellicor-$version-$arch")
}
package x64 build/windows "64-bit" 990fff48-1d2b-4441-a835-0e30c93f7201 \
    f4b56b96-70dc-41be-940a-a12bfc888624 be807877-0341-42a9-a89e-d0140a04cb1a
package x86 build/windows-i686 "32-bit" 85428eb9-d39e-4686-b301-7c0d9e48d911 \
    2b546f52-ce63-4bc5-a403-3fe51c566764 86eefffb-78a3-400c-8ebc-ec388725a89d
ls "$top/$out"/*.msi "$top/$out"/*.zip
