#!/usr/bin/env bash
# The Windows part of ./test: cross-builds the portable test programs and the Win32 backend's
# tests with MinGW-w64, 64-bit into build/windows and 32-bit into build/windows-i686, and runs
# them under Wine (a virtual X display for the windows); the 32-bit ones when the 32-bit Wine is
# installed (scripts/deps.sh installs it), otherwise their headers are checked only. Arguments go
# to ctest (e.g. -R platform). Needs the packages of scripts/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-prefix.sh
jobs=${VELLICOR_JOBS:-$(nproc)}
export VELLICOR_CTEST_JOBS=$jobs

builds="build/windows build/windows-i686"
for target in "build/windows cmake/mingw-w64-posix.cmake" \
    "build/windows-i686 cmake/mingw-w64-i686-posix.cmake"; do
    read -r build toolchain <<<"$target"
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DVELLICOR_WERROR=ON >/dev/null
    cmake --build "$build" -j"$jobs"
done
if ! wine32_ready; then
    echo "note: no 32-bit Wine (wine32): the 32-bit tests are built and checked, not run"
    for exe in build/windows-i686/vellicor.exe build/windows-i686/tests/*/*.exe; do
        i686-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-i386' ||
            { echo "error: $exe is not a 32-bit Windows program" >&2; exit 1; }
    done
    builds="build/windows"
fi

# A prefix whose dialog and message fonts have no Chinese characters, as a user's may be.
ensure_wine_prefix build/wine-plain plain
plain_prefix=$WINEPREFIX
ensure_wine_prefix build/wine
trap 'stop_wine_prefix; WINEPREFIX=$plain_prefix stop_wine_prefix' EXIT
# Wine's server, its services and the virtual desktop start with the first program and outlive
# it, holding that program's output open: started here, writing nowhere, so that ctest does not
# wait for a test's output until its time-out. One server for the whole run also lets every test
# program start in a few hundredths of a second.
VELLICOR_BUILDS=$builds VELLICOR_PLAIN_PREFIX=$plain_prefix \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    top=$(pwd)
    wineserver -p >/dev/null 2>&1
    wine build/windows/tests/platform/platform_win32_tests.exe --gtest_filter=Win32Backend.Timers* \
        </dev/null >/dev/null 2>&1
    # A machine without serial ports, whatever this one has: Wine lists the /dev/ttyS* of the host
    # in SerialComm, which the program reads (the serial tests use a prefix of their own).
    wine reg delete "HKLM\\Hardware\\DeviceMap\\SerialComm" /va /f </dev/null >/dev/null 2>&1
    status=0
    for build in $VELLICOR_BUILDS; do
        echo "== the tests of $build under Wine"
        # A Wine program now and then stays behind after its last test has passed, until the
        # time-out: such a run gets one more try, and a real failure fails both.
        (cd "$top/$build" && ctest --output-on-failure -j"$VELLICOR_CTEST_JOBS" --timeout 120 \
            --repeat until-pass:2 "$@") || status=1
    done
    # Boxes, titles and menus where the system fonts have no Chinese: the program picks a face.
    export WINEPREFIX=$VELLICOR_PLAIN_PREFIX
    wineserver -p >/dev/null 2>&1
    for build in $VELLICOR_BUILDS; do
        wine "$build/tests/platform/platform_win32_tests.exe" --gtest_brief=1 \
            --gtest_filter="Win32Backend.*Box*:*InAChineseFace*" </dev/null || status=1
    done
    wineserver -k
    exit $status
' "$@"
