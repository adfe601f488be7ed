#!/usr/bin/env bash
# The Windows part of ./test: cross-builds the portable test programs and the Win32 backend's
# tests with MinGW-w64 into build/windows and runs them under Wine (a virtual X display for the
# windows). Arguments go to ctest (e.g. -R platform). Needs the packages of scripts/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-prefix.sh
jobs=${VELLICOR_JOBS:-$(nproc)}
export VELLICOR_CTEST_JOBS=$jobs

build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVELLICOR_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

# A prefix whose dialog and message fonts have no Chinese characters, as a user's may be.
ensure_wine_prefix build/wine-plain plain
plain_prefix=$WINEPREFIX
ensure_wine_prefix build/wine
trap 'stop_wine_prefix; WINEPREFIX=$plain_prefix stop_wine_prefix' EXIT
# Wine's server, its services and the virtual desktop start with the first program and outlive
# it, holding that program's output open: started here, writing nowhere, so that ctest does not
# wait for a test's output until its time-out. One server for the whole run also lets every test
# program start in a few hundredths of a second.
VELLICOR_PLAIN_PREFIX=$plain_prefix xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    wineserver -p >/dev/null 2>&1
    wine "$0/tests/platform/platform_win32_tests.exe" --gtest_filter=Win32Backend.Timers* \
        </dev/null >/dev/null 2>&1
    # A machine without serial ports, whatever this one has: Wine lists the /dev/ttyS* of the host
    # in SerialComm, which the program reads (the serial tests use a prefix of their own).
    wine reg delete "HKLM\\Hardware\\DeviceMap\\SerialComm" /va /f </dev/null >/dev/null 2>&1
    # A Wine program now and then stays behind after its last test has passed, until the
    # time-out: such a run gets one more try, and a real failure fails both.
    cd "$0" || exit 1
    status=0
    ctest --output-on-failure -j"$VELLICOR_CTEST_JOBS" --timeout 120 \
        --repeat until-pass:2 "$@" || status=$?
    # Boxes, titles and menus where the system fonts have no Chinese: the program picks a face.
    export WINEPREFIX=$VELLICOR_PLAIN_PREFIX
    wineserver -p >/dev/null 2>&1
    wine tests/platform/platform_win32_tests.exe --gtest_brief=1 \
        --gtest_filter="Win32Backend.*Box*:*InAChineseFace*" </dev/null || status=1
    wineserver -k
    exit $status
' "$build" "$@"
