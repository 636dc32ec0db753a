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
# Before the busy loops start it builds what it runs, only what changed: for the first
# form the whole build folder with as many jobs (ctest knows a test only once its binary is
# built, and run.sh builds no tests; a missing build folder is set up as run.sh sets it
# up), for the second the binary's own target in the build folder it lies in.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
    sed -n "2,15p" "$0" >&2
    exit 2
fi
what=$1
rounds=$2

# The build folder that holds a binary: the nearest folder above it with a CMake cache.
build_dir_of() {
    local d
    d=$(dirname "$1")
    while [ "$d" != / ] && [ "$d" != . ]; do
        [ -f "$d/CMakeCache.txt" ] && { printf '%s\n' "$d"; return 0; }
        d=$(dirname "$d")
    done
    [ -f "$d/CMakeCache.txt" ] && { printf '%s\n' "$d"; return 0; }
    return 1
}

form=ctest
if [ -f "$what" ] && [ -x "$what" ]; then
    form=binary
elif [[ "$what" == */* ]] && [ -d "$(dirname "$what")" ] && build_dir_of "$what" >/dev/null; then
    form=binary  # a test binary not built yet
fi
if [ "$form" = binary ]; then
    # Built, or brought up to date, by its own target when it lies in a build folder.
    if dir=$(build_dir_of "$what"); then
        echo "building $(basename "$what") in $dir" >&2
        cmake --build "$dir" -j 4 --target "$(basename "$what")" >&2 || exit 2
    fi
else
    dir=${3:-build}
    jobs=${4:-4}
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        bash scripts/deps.sh
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 || exit 2
    fi
    if grep -q '^BUILD_TESTING:BOOL=OFF$' "$dir/CMakeCache.txt"; then
        echo "$dir is built without tests (BUILD_TESTING=OFF): cmake -S . -B $dir -DBUILD_TESTING=ON" >&2
        exit 2
    fi
    # ctest lists a test only once its binary is built.
    echo "building the tests in $dir" >&2
    cmake --build "$dir" -j "$jobs" >&2 || exit 2
    mapfile -t tests < <(ctest --test-dir "$dir" -N -R "$what" | sed -n 's/^ *Test *#[0-9]*: //p')
    if [ ${#tests[@]} -eq 0 ]; then
        echo "no test matches $what in $dir" >&2
        exit 2
    fi
fi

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

if [ "$form" = binary ]; then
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
