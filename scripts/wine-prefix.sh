# The Wine prefix the Windows tests run in, shared by every Windows test script. Sourced; call
# ensure_wine_prefix DIR: creates the prefix once (about 12 s) and exports WINEPREFIX and the
# settings every Wine run here wants. A prefix that exists is reused as it is.
#
# The dialog fonts ("MS Shell Dlg", "MS Shell Dlg 2", "Tahoma") are mapped to WenQuanYi Micro
# Hei, which Wine then finds in the prefix's Fonts folder: without it the Chinese texts render
# as empty boxes. Programs run on a virtual desktop, which gives the windows their title bars
# and system menus without a window manager, and spares every hidden window a 2 s wait for one.

VELLICOR_WQY_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

# With a second argument "plain" the fonts stay as Wine has them (no Chinese in the dialog and
# message fonts), as on a user's fresh prefix: the program has to find a Chinese face itself.
ensure_wine_prefix() {
    local prefix fonts=${2:-mapped}
    prefix=$(mkdir -p "$1" && cd "$1" && pwd)
    export WINEPREFIX="$prefix"
    export WINEDEBUG=-all
    # No Mono or Gecko installer dialogs: nothing here needs .NET or HTML.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # A prefix made before the 32-bit Wine was installed has no 32-bit system: made anew.
    local kind=64
    wine32_ready && kind=wow64
    if [ -f "$prefix/.vellicor-ready" ]; then
        [ "$(cat "$prefix/.vellicor-ready")" = "$kind" ] && return 0
        wineserver -k 2>/dev/null || true
        rm -rf "$prefix"
        mkdir -p "$prefix"
    fi
    command -v wine >/dev/null || { echo "error: wine is not installed (scripts/deps.sh)" >&2; return 1; }

    echo "Creating the Wine prefix $prefix"
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    local reg="$prefix/vellicor-fonts.reg"
    echo REGEDIT4 >"$reg"
    if [ "$fonts" != plain ]; then
        mkdir -p "$prefix/drive_c/windows/Fonts"
        ln -sf "$VELLICOR_WQY_FONT" "$prefix/drive_c/windows/Fonts/wqy-microhei.ttc"
        cat >>"$reg" <<'REG'

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS Shell Dlg"="WenQuanYi Micro Hei"
"MS Shell Dlg 2"="WenQuanYi Micro Hei"
"Tahoma"="WenQuanYi Micro Hei"
REG
    fi
    cat >>"$reg" <<'REG'

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"
REG
    wine regedit /S "$reg" >/dev/null 2>&1
    wineserver -w
    echo "$kind" >"$prefix/.vellicor-ready"
}

# Whether 32-bit Windows programs run: Debian's wine32 (i386) is installed beside wine64.
wine32_ready() {
    [ -x /usr/lib/wine/wine ] && [ -d /usr/lib/i386-linux-gnu/wine ]
}

# Stops the prefix's wineserver (and every Wine process of it) once the caller is done.
stop_wine_prefix() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
}
