#!/usr/bin/env bash
# check_install.sh tree|deb BUILD_DIR
#   tree: cmake --install BUILD_DIR into a scratch prefix /usr and checks the tree
#   deb:  builds the .deb with CPack from BUILD_DIR, unpacks it with dpkg -x and checks it
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vellicor-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

case "$mode" in
tree)
    DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
    root=$scratch/root
    ;;
deb)
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
    debs=("$scratch"/out/vellicor_*.deb)
    [ -f "${debs[0]}" ] || { echo "FAIL: no .deb in $scratch/out" >&2; exit 1; }
    deb=${debs[0]}
    dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
    [ "$(dpkg-deb -f "$deb" Package)" = vellicor ] || fail "package name"
    depends=$(dpkg-deb -f "$deb" Depends)
    # Found by shlibdeps from the programs' libraries.
    for lib in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6; do
        [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
    done
    # Debian's own checker: no error and no warning. Its hardening notes (information only)
    # count too, except for a debug build, which the libc checks need optimisation for.
    failing='^(E|W): '
    build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
    [ "$build_type" = Debug ] || failing='^(E|W): |^I: [^ ]+ hardening-'
    report=$(lintian -I "$deb" 2>/dev/null || true)
    echo "lintian on $(basename "$deb"):"
    echo "${report:-(nothing to report)}"
    if grep -Eq "$failing" <<<"$report"; then
        fail "lintian reports errors or warnings"
    fi
    dpkg -x "$deb" "$scratch/root"
    root=$scratch/root
    ;;
*)
    echo "usage: $0 tree|deb BUILD_DIR" >&2
    exit 2
    ;;
esac

id=org.vellicor.Vellicor
expected=(
    usr/bin/vellicor
    usr/bin/vellicor-sim
    usr/share/applications/$id.desktop
    usr/share/metainfo/$id.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/$id.svg
    usr/share/man/man1/vellicor.1.gz
    usr/share/man/man1/vellicor-sim.1.gz
    usr/share/doc/vellicor/changelog.gz
    usr/share/doc/vellicor/copyright
    usr/bin/vellicor-service
    usr/share/man/man1/vellicor-service.1.gz
    usr/lib/systemd/system/vellicor-service@.service
    usr/share/doc/vellicor/examples/vellicor-service.toml
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for f in "${expected[@]}"; do
    [ -s "$root/$f" ] || fail "missing $f"
done
# Nothing else: no libraries, headers or test programs.
unexpected=$(cd "$root" && find . -type f | sed 's|^\./||' | sort |
    comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"

for program in vellicor vellicor-sim vellicor-service; do
    [ -x "$root/usr/bin/$program" ] || fail "$program is not executable"
done
"$root/usr/bin/vellicor-sim" --help | grep -q "Usage: vellicor-sim" || fail "vellicor-sim --help"
"$root/usr/bin/vellicor-service" --check "$root/usr/share/doc/vellicor/examples/vellicor-service.toml" \
    >/dev/null || fail "the example configuration does not pass vellicor-service --check"
unit=$root/usr/lib/systemd/system/vellicor-service@.service
for setting in "User=vellicor" "SupplementaryGroups=dialout" "ProtectSystem=strict" \
    "NoNewPrivileges=yes" "Restart=on-failure" "ExecStart=/usr/bin/vellicor-service /etc/vellicor/%i.toml"; do
    grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done
grep -q '^StateDirectory=vellicor/%i' "$unit" || fail "the unit lacks its StateDirectory"
if [ "$mode" = deb ]; then
    dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q postinst || fail "no postinst"
fi

# Each PNG is square at the size its folder names.
for size in 16 48 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
    header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$png is no PNG"
    [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] ||
        fail "$png is not ${size}x${size}"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" || fail "the SVG"

desktop=$root/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=vellicor --data-dir' "$desktop" || fail "the desktop entry's Exec"
grep -qx "StartupWMClass=vellicor" "$desktop" || fail "the desktop entry's StartupWMClass"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's Icon"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "appstreamcli validate --no-net"

for page in vellicor vellicor-sim vellicor-service; do
    warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
done
text=$(zcat "$root/usr/share/man/man1/vellicor.1.gz" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -P-cbou 2>/dev/null)
for topic in "COM NUMBERING" dosdevices ENVIRONMENT VELLICOR_DOSDEVICES FILES RevData/No.1.txt \
    "EXIT STATUS" dialout --data-dir measurements.csv "TREND WINDOW" "iconv -f UTF-16LE" \
    settings.ini VELLICOR_CONFIG_HOME; do
    [[ "$text" == *"$topic"* ]] || fail "vellicor(1) says nothing of $topic"
done

[ "$failures" -eq 0 ] || exit 1
echo "ok: $mode"
