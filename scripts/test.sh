#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once as a normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
run() {  # run <build dir> <cmake options...>
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

start=$(date +%s)
run build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "normal build and tests: $(( $(date +%s) - start )) s"

start=$(date +%s)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run build-asan -DCMAKE_BUILD_TYPE=Debug -DMOVANTA_SANITIZE=ON -DMOVANTA_BENCHMARKS=OFF
echo "sanitizer build and tests: $(( $(date +%s) - start )) s"
