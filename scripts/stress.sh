#!/usr/bin/env bash
# Runs chosen tests N times beside a busy loop on every core, and prints how often each
# passed and failed. Not run by CI: it is for showing that tests over a real line do not
# depend on how quickly their threads get the processor.
#
# Usage: scripts/stress.sh '<ctest -R regex>' N [build dir] [parallel jobs]
#        scripts/stress.sh <gtest binary> N '<gtest filter>'
# The first form runs `ctest -R regex` N times (jobs in parallel, default 4); the second
# runs the binary N times with --gtest_filter. Both print one line per test:
# "<passes> passed, <failures> failed: <test>", and end with status 1 when any failed; the
# failures' messages go to the standard error as they happen.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
    sed -n "2,13p" "$0" >&2
    exit 2
fi
what=$1
rounds=$2

spinners=()
stop_spinners() {
    for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null; done
    wait "${spinners[@]}" 2>/dev/null
}
trap stop_spinners EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$(nproc)"); do
    ( while :; do :; done ) &
    spinners+=($!)
done
echo "$(nproc) busy loops started; $rounds rounds of $what" >&2

declare -A passed failed
log=$(mktemp)
trap 'stop_spinners; rm -f "$log"' EXIT

if [ -x "$what" ] && [ -f "$what" ]; then
    filter=${3:-*}
    for round in $(seq "$rounds"); do
        "$what" --gtest_filter="$filter" --gtest_color=no >"$log" 2>&1
        grep -A4 "Failure$" "$log" | sed "s/^/round $round: /" >&2
        while read -r state name; do
            if [ "$state" = OK ]; then passed[$name]=$(( ${passed[$name]:-0} + 1 ))
            else failed[$name]=$(( ${failed[$name]:-0} + 1 )); fi
        done < <(sed -n 's/^\[ *\(OK\|FAILED\) *\] \([^ ]*\) (.*/\1 \2/p' "$log")
        echo "round $round done" >&2
    done
else
    dir=${3:-build}
    jobs=${4:-4}
    mapfile -t tests < <(ctest --test-dir "$dir" -N -R "$what" | sed -n 's/^ *Test *#[0-9]*: //p')
    if [ ${#tests[@]} -eq 0 ]; then
        echo "no test matches $what in $dir" >&2
        exit 2
    fi
    for round in $(seq "$rounds"); do
        ctest --test-dir "$dir" -R "$what" -j "$jobs" --timeout 600 --output-on-failure >"$log" 2>&1
        grep -A4 "Failure$" "$log" | sed "s/^/round $round: /" >&2
        for t in "${tests[@]}"; do
            if grep -qE "Test +#[0-9]+: $(printf '%s' "$t" | sed 's/[].[*^$()+?{}|\\]/\\&/g') \.+ *Passed" "$log"; then
                passed[$t]=$(( ${passed[$t]:-0} + 1 ))
            else
                failed[$t]=$(( ${failed[$t]:-0} + 1 ))
                echo "round $round: $t failed" >&2
            fi
        done
        echo "round $round done" >&2
    done
fi

status=0
for t in $(printf '%s\n' "${!passed[@]}" "${!failed[@]}" | sort -u); do
    echo "${passed[$t]:-0} passed, ${failed[$t]:-0} failed: $t"
    [ "${failed[$t]:-0}" -eq 0 ] || status=1
done
exit $status
