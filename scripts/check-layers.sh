#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer. The layers, from the bottom:
#   0 platform, resources   the window framework and its resources
#   1 serial                ports, port table, enumeration
#   2 protocol              codec, master, line state, transmitter requests (the codec alone:
#                           it includes and links nothing of ours, checked below)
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

# The codec (vellicor_codec in protocol/CMakeLists.txt) links nothing of ours: its files include
# only each other, the library is given no other library, and its objects link into a shared
# object with no symbol left undefined but the C and C++ runtime's.
codec_sources=$(sed -n '/^add_library(vellicor_codec /,/)/{s/^[[:space:]]*\([A-Za-z0-9_]*\.cpp\)$/protocol\/\1/p}' \
    protocol/CMakeLists.txt)
if [ -z "$codec_sources" ]; then
    echo "protocol/CMakeLists.txt: no sources of vellicor_codec found" >&2
    status=1
fi
codec_files=$codec_sources
for source in $codec_sources; do
    header=${source%.cpp}.h
    [ -f "$header" ] && codec_files="$codec_files $header"
done
for file in $codec_files; do
    while IFS= read -r included; do
        case " $codec_files " in
        *" $included "*) ;;
        *)
            echo "$file: the codec includes $included, which is not the codec's" >&2
            status=1
            ;;
        esac
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/p' "$file")
done
if grep -q 'target_link_libraries(vellicor_codec' protocol/CMakeLists.txt; then
    echo "protocol/CMakeLists.txt: vellicor_codec is given a library to link" >&2
    status=1
fi
if [ -n "$codec_sources" ] && command -v c++ >/dev/null 2>&1; then
    alone=$(mktemp -d)
    # shellcheck disable=SC2086  # one word per source
    if ! c++ -std=c++20 -fPIC -shared -Wl,--no-undefined -I. -o "$alone/libcodec.so" \
        $codec_sources 2>"$alone/errors"; then
        cat "$alone/errors" >&2
        echo "the codec does not link alone" >&2
        status=1
    fi
    rm -rf "$alone"
fi

if [ "$status" -eq 0 ]; then
    echo "layering: every include runs downwards; windows.h stays in the Win32 files; the codec links alone"
fi
exit "$status"
