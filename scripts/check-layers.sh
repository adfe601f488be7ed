#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer. The layers, from the bottom:
#   0 platform, resources   the window framework and its resources
#   1 serial                ports, port table, enumeration
#   2 protocol              codec, master, line state, transmitter requests
#   3 app, monitor          the window library: the application, the main window and its handlers
#   4 trend                 the measurement record's trend and its window, above the window library
#   5 service               the unattended service, a program beside app/main.cpp
# app/main.cpp is the program itself and may include every layer.
# sim/ stands apart: the transmitter model and its program use nothing of the monitor.
# Tests and benchmarks may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
    platform | resources) echo 0 ;;
    serial) echo 1 ;;
    protocol) echo 2 ;;
    app | monitor) echo 3 ;;
    trend) echo 4 ;;
    service) echo 5 ;;
    *) echo "" ;;
    esac
}

status=0
while IFS= read -r file; do
    layer=${file%%/*}
    while IFS=: read -r line included; do
        target=${included%%/*}
        if [ "$layer" = sim ]; then
            if [ "$target" != sim ]; then
                echo "$file:$line: sim/ includes $included; the simulator stands apart" >&2
                status=1
            fi
            continue
        fi
        own=$(rank "$layer")
        if [ "$file" = app/main.cpp ]; then
            own=5
        fi
        other=$(rank "$target")
        if [ -n "$other" ] && [ "$other" -gt "$own" ]; then
            echo "$file:$line: $layer/ (layer $own) includes $included (layer $other)" >&2
            status=1
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(git ls-files -- 'platform/*' 'resources/*' 'serial/*' 'protocol/*' 'app/*' 'monitor/*' 'trend/*' 'sim/*' 'service/*' |
    grep -E '\.(h|hpp|cpp|cc)$')

# windows.h declares many names our platform headers declare their own way: it is included only
# under platform/win32/ and serial/win32/, and never in a file that reaches platform/WinTypes.h
# through its includes.
reaches_win_types() {
    local file=$1 seen=$2 included
    while IFS= read -r included; do
        [ "$included" = platform/WinTypes.h ] && return 0
        case " $seen " in *" $included "*) continue ;; esac
        seen="$seen $included"
        [ -f "$included" ] && reaches_win_types "$included" "$seen" && return 0
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/p' "$file")
    return 1
}
while IFS= read -r file; do
    case "$file" in
    platform/win32/* | serial/win32/*) ;;
    *)
        echo "$file: includes windows.h outside platform/win32/ and serial/win32/" >&2
        status=1
        continue
        ;;
    esac
    if reaches_win_types "$file" ""; then
        echo "$file: includes windows.h and reaches platform/WinTypes.h" >&2
        status=1
    fi
done < <(git grep -liE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<windows\.h>' -- '*.h' '*.cpp' || true)

if [ "$status" -eq 0 ]; then
    echo "layering: every include runs downwards; windows.h stays in the Win32 files"
fi
exit "$status"
