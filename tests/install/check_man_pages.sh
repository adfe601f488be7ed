#!/usr/bin/env bash
# check_man_pages.sh PROGRAM PAGE [PROGRAM PAGE]...
#   Every long option that PROGRAM --help names (--name) is described in its manual page PAGE,
#   and the page formats without warnings. The programs answer --help without a display.
set -euo pipefail
failures=0
while [ $# -ge 2 ]; do
    program=$1 page=$2
    shift 2
    name=$(basename "$program")
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help) || {
        echo "FAIL: $name --help" >&2
        failures=$((failures + 1))
        continue
    }
    # Wide lines without hyphenation, so that no option is broken across two lines.
    text=$(LC_ALL=C.UTF-8 groff -k -man -Tutf8 -rLL=500n -rHY=0 -P-cbou "$page" 2>/dev/null)
    warnings=$(LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "FAIL: $page: $warnings" >&2; failures=$((failures + 1)); }
    options=$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
    [ -n "$options" ] || { echo "FAIL: $name --help names no option" >&2; failures=$((failures + 1)); }
    for option in $options; do
        if ! grep -qE -- "(^|[^a-z0-9-])${option}([^a-z0-9-]|\$)" <<<"$text"; then
            echo "FAIL: $name --help has $option, $(basename "$page") does not" >&2
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] || exit 1
echo "ok: the manual pages describe every option of --help"
