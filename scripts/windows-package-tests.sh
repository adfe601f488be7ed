#!/usr/bin/env bash
# The Windows installers and zips of scripts/windows-package.sh, as a user meets them: what the
# MSI's tables and files hold (msitools), the zip's files, and under Wine in a fresh prefix
# `msiexec /i ... /qn`, the program started from its Start-menu shortcut, `msiexec /x ... /qn`.
# The 32-bit installer runs under Wine when the 32-bit Wine is installed (wine32), as
# scripts/deps.sh does; otherwise only its tables, files and the exe's headers are checked.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. scripts/wine-prefix.sh
out=build/windows-package
version=1.50
fail() {
    echo "error: $*" >&2
    exit 1
}

# The row of an exported table whose first column is $2.
row() {
    msiinfo export "$1" "$2" | tr -d '\r' | awk -F'\t' -v key="$3" '$1 == key'
}

check_package() {
    local arch=$1 build=$2 machine=$3
    local msi="$out/vellicor-$version-$arch.msi" zip="$out/vellicor-$version-$arch.zip"
    echo "== $msi"
    [ -f "$msi" ] && [ -f "$zip" ] || fail "no $msi or $zip"
    msiinfo suminfo "$msi" | grep -qx "Template: $4;1033" || fail "$msi is not for $4"
    [ "$(row "$msi" Property ALLUSERS | cut -f2)" = 2 ] &&
        [ "$(row "$msi" Property MSIINSTALLPERUSER | cut -f2)" = 1 ] || fail "$msi is not per user"
    [ "$(row "$msi" Directory INSTALLDIR | cut -f2,3)" = "$(printf 'ProgramsFolder\tVellicor')" ] &&
        [ "$(row "$msi" Directory ProgramsFolder | cut -f2,3)" = "$(printf 'LocalAppDataFolder\tPrograms')" ] ||
        fail "$msi does not install into %LOCALAPPDATA%\\Programs\\Vellicor"
    [ "$(row "$msi" Shortcut VellicorShortcut | cut -f2,5,6,12)" = \
        "$(printf 'ProgramMenuFolder\t[INSTALLDIR]vellicor.exe\t--data-dir\tINSTALLDIR')" ] ||
        fail "$msi: the Start-menu shortcut: $(row "$msi" Shortcut VellicorShortcut)"
    [ "$(row "$msi" Property ARPPRODUCTICON | cut -f2)" = vellicor.ico ] || fail "$msi: no icon for the uninstall entry"

    # The MSI's files (msiextract puts LocalAppDataFolder at its top) and the zip's are the
    # build's program and the README.
    mkdir -p "$work/$arch/msi" "$work/$arch/zip"
    msiextract -C "$work/$arch/msi" "$msi" >/dev/null
    local installed
    installed=$(find "$work/$arch/msi" -type f -printf '%P\n' | sort | tr '\n' ' ')
    [ "$installed" = "Programs/Vellicor/README.txt Programs/Vellicor/vellicor.exe " ] ||
        fail "$msi holds: $installed"
    cmp -s "$work/$arch/msi/Programs/Vellicor/vellicor.exe" "$build/vellicor.exe" ||
        fail "$msi: vellicor.exe is not the build's"
    python3 - "$zip" "$work/$arch/zip" <<'PY'
import sys, zipfile
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
PY
    local folder="$work/$arch/zip/vellicor-$version-$arch"
    [ "$(find "$work/$arch/zip" -type f -printf '%P\n' | sort | tr '\n' ' ')" = \
        "vellicor-$version-$arch/README.txt vellicor-$version-$arch/vellicor.exe " ] || fail "$zip: other files"
    for file in vellicor.exe README.txt; do
        cmp -s "$folder/$file" "$work/$arch/msi/Programs/Vellicor/$file" ||
            fail "$zip: $file differs from the MSI's"
    done
    head -c 3 "$folder/README.txt" | od -An -tx1 | grep -q 'ef bb bf' || fail "README.txt: no UTF-8 mark"
    grep -q "%LOCALAPPDATA%\\\\Vellicor" "$folder/README.txt" || fail "README.txt: where the records go"
    x86_64-w64-mingw32-objdump -f "$build/vellicor.exe" | grep -q "file format $machine" ||
        fail "$build/vellicor.exe is not $machine"
}

# Installs, starts from the shortcut and removes the package in the prefix; $1: arch.
wine_round() {
    local arch=$1 msi="$top/$out/vellicor-$version-$1.msi"
    local user_dir="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}"
    local programs="$user_dir/AppData/Local/Programs/Vellicor"
    local link="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vellicor density monitor.lnk"
    local data="$user_dir/AppData/Local/Vellicor"
    echo "== wine msiexec /i $(basename "$msi") /qn"
    wine msiexec /i "$msi" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i failed"
    [ -f "$programs/vellicor.exe" ] && [ -f "$programs/README.txt" ] || fail "not installed in $programs"
    [ -f "$link" ] || fail "no Start-menu shortcut"
    wine uninstaller --list </dev/null 2>/dev/null | grep -q "Vellicor density monitor" ||
        fail "no uninstall entry"
    # As the user starts it: the shortcut (by its Windows path; start /unix ignores a link's
    # arguments), which gives --data-dir. A button that is not usable yet makes it say
    # something, which lands in its data folder; it ends by itself (the hooks, set below).
    rm -rf "$data"
    wine start "$(wine winepath -w "$link" 2>/dev/null | tr -d '\r')" </dev/null >"$work/start-$arch.log" 2>&1 ||
        fail "the shortcut did not start: $(cat "$work/start-$arch.log")"
    # start does not wait for a program started through a link: its messages file tells.
    local said=
    for _ in $(seq 1 200); do
        if grep -q "vellicor: control 1003 cannot be used" "$data/vellicor-messages.txt" 2>/dev/null; then
            said=yes
            break
        fi
        sleep 0.1
    done
    [ -n "$said" ] || fail "the program started from the shortcut left no messages in %LOCALAPPDATA%\\Vellicor"
    # Its end (VELLICOR_QUIT_AFTER_MS), before the package goes.
    for _ in $(seq 1 100); do
        pgrep -f 'Programs.Vellicor.vellicor\.exe' >/dev/null || break
        sleep 0.1
    done
    echo "== wine msiexec /x $(basename "$msi") /qn"
    wine msiexec /x "$msi" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /x failed"
    [ ! -e "$programs/vellicor.exe" ] && [ ! -e "$link" ] || fail "msiexec /x left the program or its shortcut"
    if wine uninstaller --list </dev/null 2>/dev/null | grep -q "Vellicor density monitor"; then
        fail "the uninstall entry stayed"
    fi
    [ -f "$data/vellicor-messages.txt" ] || fail "the user's records went with the program"
}

prefix="$top/build/wine-msi"
# On the virtual display: this script again, with the prefix, its work folder and the rounds.
if [ "${1:-}" = --under-display ]; then
    work=$2
    shift 2
    ensure_wine_prefix "$prefix" >/dev/null
    # A program started through a link is started by Wine's desktop process, which has the
    # environment of the prefix's first program: the hooks are set from the start.
    export VELLICOR_START_COMMANDS=1003 VELLICOR_QUIT_AFTER_MS=1500
    wineserver -p >/dev/null 2>&1
    trap stop_wine_prefix EXIT
    for arch in "$@"; do
        wine_round "$arch"
    done
    exit 0
fi

scripts/windows-package.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check_package x64 build/windows pei-x86-64 x64
check_package x86 build/windows-i686 pei-i386 Intel

# A fresh prefix, as a user's first install meets it.
rm -rf "$prefix"
ensure_wine_prefix "$prefix" >/dev/null
rounds="x64"
if wine32_ready; then
    rounds="x64 x86"
else
    echo "note: no 32-bit Wine (wine32): the 32-bit package is checked without running it"
fi
# shellcheck disable=SC2086
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --under-display "$work" $rounds
echo "Windows packages: tables and files; installed, started and removed under Wine ($rounds)"
