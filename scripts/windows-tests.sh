#!/usr/bin/env bash
# The Windows part of ./test: cross-builds the portable test programs and the Win32 backend's
# tests with MinGW-w64 into build/windows and runs them under Wine (a virtual X display for the
# windows). Arguments go to ctest (e.g. -R platform). Needs the packages of scripts/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-prefix.sh
jobs=${VELLICOR_JOBS:-$(nproc)}

build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs"

ensure_wine_prefix build/wine
trap stop_wine_prefix EXIT
# One wineserver for the whole run: each test program then starts in a few hundredths of a second.
wineserver -p
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j"$jobs" --timeout 300 "$@")
