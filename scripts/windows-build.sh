#!/usr/bin/env bash
# The Windows programs: build/windows/vellicor.exe (64-bit) and build/windows-i686/vellicor.exe
# (32-bit), self-contained GUI executables cross-built with MinGW-w64.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELLICOR_JOBS:-$(nproc)}
for target in "build/windows cmake/mingw-w64-posix.cmake" \
    "build/windows-i686 cmake/mingw-w64-i686-posix.cmake"; do
    set -- $target
    cmake -S . -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$1" -j"$jobs" --target vellicor
done
