#!/usr/bin/env bash
# The checks no compiler makes: includes run one way between the layers, every C++ file is
# formatted by .clang-format, and clang-tidy's checks (.clang-tidy) pass on the program's
# sources, the Windows program's own among them. Usage: scripts/lint.sh BUILD_DIR (a configured
# build with compile_commands.json); the MinGW build is VELLICOR_WINDOWS_BUILD (build/windows),
# configured here if it has no compile commands yet.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/lint.sh BUILD_DIR}
jobs=${VELLICOR_JOBS:-$(nproc)}

# clang-tidy over the units given, but for those whose clean verdict the lint cache
# (${XDG_CACHE_HOME:-~/.cache}/vellicor/tidy) keeps: one empty file per key of
# scripts/tidy-keys.py, which covers clang-tidy, .clang-tidy, the compile command and the contents
# of the unit and of every header it reads. A unit found clean has its key kept. Prints
# clang-tidy's findings and fails with it; sets tidy_kept to the number of units skipped.
tidy_kept=0
tidy_with_cache() {
    local build=$1
    shift
    local cache=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/vellicor/tidy
    local keys
    keys=$(mktemp)
    if ! mkdir -p "$cache" 2>/dev/null || ! scripts/tidy-keys.py "$build" "$jobs" "$@" >"$keys"; then
        rm -f "$keys"
        printf '%s\n' "$@" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet
        return
    fi
    local pending=() key unit
    while read -r key unit; do
        if [ "$key" != none ] && [ -e "$cache/$key" ]; then
            tidy_kept=$((tidy_kept + 1))
        else
            pending+=("$key" "$unit")
        fi
    done <"$keys"
    rm -f "$keys"
    [ ${#pending[@]} -gt 0 ] || return 0
    # shellcheck disable=SC2016  # expanded by the inner shell
    printf '%s\n' "${pending[@]}" | xargs -P "$jobs" -n 2 sh -c \
        'clang-tidy -p "$0" --quiet "$3" && { [ "$2" = none ] || touch "$1/$2"; }' "$build" "$cache"
}

scripts/check-layers.sh

# Every tracked C++ file, so a change can never bring an unformatted file in.
mapfile -t sources < <(git ls-files -- '*.h' '*.cpp')
if command -v clang-format >/dev/null 2>&1; then
    if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/vellicor-format.$$; then
        grep -E '^[^ ].*: (error|warning):' /tmp/vellicor-format.$$ | head -n 20 >&2
        rm -f /tmp/vellicor-format.$$
        echo "formatting: the files above differ from .clang-format (clang-format -i FILE)" >&2
        exit 1
    fi
    rm -f /tmp/vellicor-format.$$
    echo "formatting: ${#sources[@]} files as .clang-format has them"
else
    echo "formatting: clang-format not installed, not checked"
fi

if command -v clang-tidy >/dev/null 2>&1; then
    # The program's own translation units; tests and benchmarks are left to the compiler.
    mapfile -t units < <(git ls-files -- 'platform/*.cpp' 'resources/*.cpp' 'serial/*.cpp' \
        'protocol/*.cpp' 'app/*.cpp' 'monitor/*.cpp' 'trend/*.cpp' 'sim/*.cpp' 'service/*.cpp' |
        while read -r f; do grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"; done)
    if ! tidy_with_cache "$build" "${units[@]}" >/tmp/vellicor-tidy.$$ 2>/dev/null; then
        grep -E ': (error|warning):' /tmp/vellicor-tidy.$$ >&2 || cat /tmp/vellicor-tidy.$$ >&2
        rm -f /tmp/vellicor-tidy.$$
        echo "clang-tidy: the findings above" >&2
        exit 1
    fi
    rm -f /tmp/vellicor-tidy.$$
    echo "clang-tidy: ${#units[@]} files clean ($tidy_kept of them as the lint cache keeps them)"
else
    echo "clang-tidy: not installed, not checked"
fi

# The Windows program's own files: those only the MinGW build compiles and those with Windows
# branches, under the MinGW build's compile commands. clang reads them as a MinGW target, with the
# C++ headers of the MinGW compiler the build uses (clang does not find a GCC whose version folder
# is named 12-posix); the compile commands, so rewritten, go to a folder of their own.
tidy_windows_files() {
    local linux=$1 windows=${VELLICOR_WINDOWS_BUILD:-build/windows}
    local compiler=x86_64-w64-mingw32-g++-posix target=x86_64-w64-mingw32
    if ! command -v clang-tidy >/dev/null 2>&1 || ! command -v "$compiler" >/dev/null 2>&1; then
        echo "clang-tidy (Windows): clang-tidy or MinGW-w64 not installed, not checked"
        return 0
    fi
    if [ ! -f "$windows/compile_commands.json" ]; then
        cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake \
            -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    local includes=() dir
    while read -r dir; do
        includes+=("-isystem $(realpath "$dir")")
    done < <("$compiler" -v -E -x c++ /dev/null 2>&1 |
        sed -n '/#include <...> search starts here/,/End of search/{/^ /s/^ //p}' |
        grep -vE '/include-fixed$|/[0-9][^/]*/include$')
    local db
    db=$(mktemp -d)
    sed "s|\"command\": \"[^ ]*$compiler |\"command\": \"clang++ --target=$target ${includes[*]} |" \
        "$windows/compile_commands.json" >"$db/compile_commands.json"
    local units
    mapfile -t units < <(git ls-files -- 'platform/*.cpp' 'resources/*.cpp' 'serial/*.cpp' \
        'protocol/*.cpp' 'app/*.cpp' 'monitor/*.cpp' 'trend/*.cpp' 'sim/*.cpp' |
        while read -r f; do
            grep -q "\"file\": \"$PWD/$f\"" "$windows/compile_commands.json" &&
                { ! grep -q "\"file\": \"$PWD/$f\"" "$linux/compile_commands.json" ||
                    grep -q '_WIN32' "$f"; } && echo "$f"
        done)
    if ! tidy_with_cache "$db" "${units[@]}" >"$db/findings" 2>/dev/null; then
        grep -E ': (error|warning):' "$db/findings" >&2 || cat "$db/findings" >&2
        rm -rf "$db"
        echo "clang-tidy (Windows): the findings above" >&2
        return 1
    fi
    rm -rf "$db"
    echo "clang-tidy (Windows): ${#units[@]} files clean"
}
tidy_windows_files "$build"
