#!/usr/bin/env bash
# The Win32 serial layer under Wine: the comm device and the enumeration against the simulator of
# the Linux build on a pseudo-terminal, the port thread's idle cost, and one end-to-end run of
# vellicor.exe. A fresh Wine prefix gets COM5 through HKLM\Software\Wine\Ports (Wine then links
# dosdevices\com5 and lists it in SERIALCOMM), pointing at the simulator's link, plus a small
# HKLM\Enum tree for the older method.
# Usage: scripts/wine-serial-tests.sh SIM  (SIM: the Linux build's vellicor-sim). Needs the
# packages of scripts/deps.sh; builds what it runs into build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. scripts/wine-prefix.sh
sim=$(realpath "${1:?usage: $0 PATH-OF-vellicor-sim}")
jobs=${VELLICOR_JOBS:-$(nproc)}
build=build/windows

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target serial_wine_test port_idle_cpu vellicor

work=$(mktemp -d)
devices="$work/devices"
sim_pid=
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
}
fail() {
    echo "error: $*" >&2
    exit 1
}
cleanup() {
    stop_sim
    stop_wine_prefix
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the simulator as COM5 of the devices directory; $1: its frame log.
start_sim() {
    "$sim" --dosdevices "$devices" --port 5 >"$1" 2>&1 &
    sim_pid=$!
    for _ in $(seq 1 100); do
        [ -L "$devices/com5" ] && return 0
        sleep 0.05
    done
    echo "error: the simulator did not start:" >&2
    cat "$1" >&2
    return 1
}

prefix="$top/build/wine-serial"
rm -rf "$prefix"
ensure_wine_prefix "$prefix"
cat >"$work/serial.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"COM5"="$devices/com5"

[HKEY_LOCAL_MACHINE\\Enum\\ROOT\\*PNP0501\\0000]
"PORTNAME"="COM5"
"FRIENDLYNAME"="Communications Port (COM5)"

[HKEY_LOCAL_MACHINE\\Enum\\ROOT\\*PNP0501\\0001]
"FRIENDLYNAME"="No port name"

[HKEY_LOCAL_MACHINE\\Enum\\ROOT\\OTHER\\0000]
"PORTNAME"="COM9"

[HKEY_LOCAL_MACHINE\\Enum\\USBPORTS\\VID_0403\\0001]
"PORTNAME"="COM7"

[HKEY_LOCAL_MACHINE\\Enum\\USBPORTS\\VID_0403\\0002]
"PORTNAME"="COM5"
"FRIENDLYNAME"="USB Serial Port (COM5)"
REG
mkdir -p "$devices"
wine regedit /S "$work/serial.reg" >/dev/null 2>&1
# Wine reads the Ports key when it starts: the next start links COM5.
wineserver -w
wineserver -p >/dev/null 2>&1

echo "== the Win32 comm device and enumeration under Wine"
# The far end of COM5: started now, stopped and started again whenever the test asks (the files
# unplug and plug in $work/far-end, removed once done).
mkdir -p "$work/far-end"
(
    trap 'stop_sim; exit 0' TERM
    start_sim "$work/sim-device.log"
    for _ in 1 2; do
        while [ ! -e "$work/far-end/unplug" ]; do sleep 0.05; done
        stop_sim
        rm -f "$work/far-end/unplug"
        while [ ! -e "$work/far-end/plug" ]; do sleep 0.05; done
        start_sim "$work/sim-device.log"
        rm -f "$work/far-end/plug"
    done
    wait
) &
far_end=$!
for _ in $(seq 1 100); do
    [ -L "$devices/com5" ] && break
    sleep 0.05
done
VELLICOR_WINE_FAR_END="Z:$work/far-end" wine "$build/tests/win32/serial_wine_test.exe" \
    2> >(tee "$work/device-stderr.log" >&2)
kill "$far_end" 2>/dev/null || true
wait "$far_end" 2>/dev/null || true
grep -q "COM5: WaitCommEvent() refuses EV_CTS" "$work/device-stderr.log" || {
    echo "error: no note on standard error about the refused EV_CTS" >&2
    exit 1
}

echo "== the port thread's idle cost under Wine"
start_sim "$work/sim-idle.log"
wine "$build/tests/win32/port_idle_cpu.exe" 5 6
stop_sim

# The steps before started the prefix's desktop without a display, and it lingers a moment after
# its last program: a window program started meanwhile gets no display driver ("the window of
# dialog 102 could not be created"). A new server starts the desktop on the virtual display.
wineserver -k
wineserver -w
wineserver -p >/dev/null 2>&1
echo "== vellicor.exe under Wine and Xvfb: COM5 chosen, opened, slave 1 read for three cycles"
start_sim "$work/sim-e2e.log"
mkdir -p "$work/run"
status=0
(cd "$work/run" && VELLICOR_START_COMMANDS="1001=COM5,1000=1,1005,1003" \
    VELLICOR_QUIT_AFTER_MS=14000 xvfb-run -a -s "-screen 0 1280x1024x24" \
    wine "$top/$build/vellicor.exe") >"$work/e2e.log" 2>&1 || status=$?
stop_sim
[ "$status" -eq 0 ] || { cat "$work/e2e.log" >&2; fail "vellicor.exe ended with status $status"; }

# The log's bytes: UTF-16LE without a byte order mark, the header with its time stamp, then one
# block per cycle, each the request and the simulator's reply.
log="$work/run/RevData/No.1.txt"
[ -f "$log" ] || fail "no communication log RevData\\No.1.txt"
[ "$(head -c 2 "$log" | od -An -tx1 | tr -d ' \n')" = "4600" ] || fail "the log does not begin with 'F' in UTF-16LE"
iconv -f UTF-16LE -t UTF-8 "$log" >"$work/log.txt"
cycles=$(grep -c '^( [0-9]* )SerialPort' "$work/log.txt" || true)
answered=$(grep -c '^ Rx:01 04 08' "$work/log.txt" || true)
# The program's close writes the cycle under way too: a request still waiting for its reply is
# its last block, recorded as without response.
unfinished=0
grep -q 'Error: No Response' "$work/log.txt" && unfinished=1
{
    head -n 1 "$work/log.txt"
    for i in $(seq 1 "$answered"); do
        printf '( %d )SerialPort: COM5; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n' "$i"
        printf ' Rx:01 04 08 17 70 09 2E 0F 0A 17 2A 50 86 \n'
    done
    if [ "$unfinished" -eq 1 ]; then
        printf '( %d )SerialPort: COM5; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n' "$cycles"
        printf ' Rx:\n\n Error: No Response( wait time is over )!\n '
    fi
} >"$work/log-expected.txt"
head -n 1 "$work/log.txt" | grep -Eq '^File saved time:  [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} $' ||
    fail "the log's header: $(head -n 1 "$work/log.txt")"
cmp -s "$work/log-expected.txt" "$work/log.txt" || {
    diff "$work/log-expected.txt" "$work/log.txt" >&2 || true
    fail "the log's bytes differ from the exchanges"
}
# The simulator's frame log: the log is complete, every request on the line has its block; each
# answered block is a reply on the line (the request under way may have had its reply too).
requests=$(grep -c 'RX 01 04 00 00 00 04 F1 C9$' "$work/sim-e2e.log" || true)
replies=$(grep -c 'TX 01 04 08 17 70 09 2E 0F 0A 17 2A 50 86$' "$work/sim-e2e.log" || true)
[ "$answered" -ge 3 ] || fail "$answered cycles read in the log, 3 expected (simulator: $requests requests)"
[ "$requests" -eq "$cycles" ] || fail "$requests requests on the line, $cycles blocks in the log"
[ "$replies" -eq "$answered" ] || [ "$replies" -eq $((answered + unfinished)) ] ||
    fail "$replies replies on the line, $answered answered blocks in the log"
# The cycle's pace: a request every 4 s while the transmitter answers (the reply at the window
# within a few tens of milliseconds, 1 s of silence ending it, the 3 s pause), so the reply has
# reached the window within half a second of its request. A read that waited on the empty line
# after the reply made it 5 s.
spacings=$(grep 'RX 01 04 00 00 00 04 F1 C9$' "$work/sim-e2e.log" | awk '
    { split($1, t, ":"); ms = ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000
      if (NR > 1) { d = ms - last; if (d < 0) d += 86400000; printf "%d ", d }
      last = ms }')
echo "vellicor.exe: requests ${spacings% } ms apart"
for spacing in $spacings; do
    [ "$spacing" -ge 3900 ] && [ "$spacing" -le 4500 ] ||
        fail "requests $spacing ms apart, about 4000 expected (the reply reached the window $((spacing - 4000)) ms late)"
done
echo "vellicor.exe: $cycles cycles read and logged, $requests requests on the line"
