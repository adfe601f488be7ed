# The Wine prefix the Windows tests run in, shared by every Windows test script. Sourced; call
# ensure_wine_prefix DIR: makes the prefix when DIR holds none yet and exports WINEPREFIX and the
# settings every Wine run here wants. A prefix that exists is reused as it is. A new prefix is a
# copy of one kept in ${XDG_CACHE_HOME:-~/.cache}/vellicor (made there once, about 12 s, for
# this Wine and this way of making it), so a fresh clone does not wait for Wine to set one up.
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
    local template
    if template=$(kept_wine_prefix "$fonts" "$kind"); then
        copy_wine_prefix "$template" "$prefix"
    else
        make_wine_prefix "$prefix" "$fonts" "$kind"
    fi
    export WINEPREFIX="$prefix"
}

# The prefix kept in the cache for these fonts ($1), this kind ($2), this Wine and this way of
# making it, made there when missing; prints its path, or fails when there is no cache to keep
# it in.
kept_wine_prefix() {
    local fonts=$1 kind=$2
    local cache=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/vellicor
    mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] || return 1
    local key
    key=$({
        wine --version 2>&1
        stat -c %Y /usr/share/wine/wine.inf 2>/dev/null || true
        echo "$VELLICOR_WQY_FONT $kind"
        declare -f make_wine_prefix
    } | sha256sum | cut -c1-16)
    local template="$cache/wine-prefix-$fonts-$key"
    # One maker at a time; a prefix left unfinished by an interrupted maker is made again, and
    # the prefixes of these fonts for another Wine or maker go.
    (
        flock 9
        if [ ! -f "$template/.vellicor-ready" ]; then
            local other
            for other in "$cache/wine-prefix-$fonts-"*/; do
                [ -d "$other" ] && rm -rf "$other"
            done
            make_wine_prefix "$template" "$fonts" "$kind" >&2
        fi
    ) 9>"$cache/wine-prefix.lock" || return 1
    echo "$template"
}

# Copies the prefix $1 to $2. The Windows binaries, nearly all of a prefix's 700 MB, are never
# written: they are hard links where the file system allows. Everything else (the registry, the
# .ini files) is copied, so that what a test changes stays in its own prefix.
copy_wine_prefix() {
    local from=$1 to=$2
    rm -rf "$to"
    mkdir -p "$to"
    if ! cp -a --link "$from/." "$to/" 2>/dev/null; then
        rm -rf "$to"
        cp -a "$from" "$to"
        return
    fi
    local file
    while IFS= read -r -d '' file; do
        cp -p --remove-destination "$from/${file#"$to"/}" "$file"
    done < <(find "$to" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' \
        -o -iname '*.sys' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.ax' \
        -o -iname '*.tlb' -o -iname '*.ds' -o -iname '*.nls' \) -print0)
}

# Makes the prefix $1 from nothing: Wine's own set-up, then the fonts ($2: mapped or plain) and
# the desktop; $3 is the kind of Wine it is made for, kept in its ready mark.
make_wine_prefix() {
    local prefix=$1 fonts=$2 kind=$3
    echo "Creating the Wine prefix $prefix"
    mkdir -p "$prefix"
    export WINEPREFIX="$prefix"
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
