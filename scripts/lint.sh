#!/usr/bin/env bash
# The checks no compiler makes: includes run one way between the layers, every C++ file is
# formatted by .clang-format, and clang-tidy's checks (.clang-tidy) pass on the program's
# sources. Usage: scripts/lint.sh BUILD_DIR (a configured build with compile_commands.json).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/lint.sh BUILD_DIR}
jobs=${VELLICOR_JOBS:-$(nproc)}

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
        'protocol/*.cpp' 'app/*.cpp' 'monitor/*.cpp' 'trend/*.cpp' 'sim/*.cpp' |
        while read -r f; do grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"; done)
    if ! printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet \
        >/tmp/vellicor-tidy.$$ 2>/dev/null; then
        grep -E ': (error|warning):' /tmp/vellicor-tidy.$$ >&2 || cat /tmp/vellicor-tidy.$$ >&2
        rm -f /tmp/vellicor-tidy.$$
        echo "clang-tidy: the findings above" >&2
        exit 1
    fi
    rm -f /tmp/vellicor-tidy.$$
    echo "clang-tidy: ${#units[@]} files clean"
else
    echo "clang-tidy: not installed, not checked"
fi
