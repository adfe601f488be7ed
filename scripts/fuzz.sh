#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build/fuzz, and runs each for SECONDS (default 5) from its seed corpus in fuzz/corpus/.
# The inputs a run finds go to build/fuzz/corpus/; a failing input to build/fuzz/artifacts/ (run
# the target on it to see it again: build/fuzz/fuzz/fuzz_NAME FILE). Exits non-zero on a failure.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
seconds=${1:-5}
case "$seconds" in
'' | *[!0-9]*) echo "error: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
jobs=${VELLICOR_JOBS:-$(nproc)}
build=build/fuzz
# Absolute paths: the engine targets run each input in a temporary current directory.
out="$top/$build"
targets=(reply_check sim_request engine_bytes address_dialog engine_decision)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVELLICOR_SANITIZE=ON -DVELLICOR_FUZZ=ON -DVELLICOR_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

# 0 seconds: the seed corpus only.
limit=(-max_total_time="$seconds")
[ "$seconds" -gt 0 ] || limit=(-runs=0)
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
    work="$out/corpus/$t"
    mkdir -p "$work"
    echo "== fuzz_$t for ${seconds} s"
    # -timeout: an input that takes this long (real time) hangs; the engine inputs take
    # milliseconds.
    log="$build/artifacts/$t.log"
    status=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/fuzz_$t" "${limit[@]}" -timeout=20 -max_len=512 \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" \
        "$work" "$top/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
    grep -aE '^stat::number_of_executed_units|^INFO: seed corpus' "$log" || true
    if [ "$status" -ne 0 ]; then
        grep -avE '^(#[0-9]|INFO:|MS:|stat::)' "$log" | tail -40 >&2
        echo "error: fuzz_$t failed; its log and input: $build/artifacts/$t*" >&2
        exit 1
    fi
done
