#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once as a normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer with leak checking;
# then builds the tree as a subproject without the tests.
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

# Both builds keep line tables only (-g1): enough for every backtrace and sanitizer report
# to name function, file and line, while full debug information took about a quarter of
# the optimised build's compile time.
start=$(date +%s)
run build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
echo "normal build and tests: $(( $(date +%s) - start )) s"

start=$(date +%s)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DMOVANTA_SANITIZE=ON -DMOVANTA_BENCHMARKS=OFF
echo "sanitizer build and tests: $(( $(date +%s) - start )) s"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# The tree as a subproject of an outer project that only adds it and links three of its
# libraries; with BUILD_TESTING off and GoogleTest and Google Benchmark out of reach this
# also builds every program and stand-in without them. No build type: no optimisation,
# no debug information, the cheapest build that still compiles and links everything.
start=$(date +%s)
cmake -S tests/subproject -B build-subproject -G Ninja -DBUILD_TESTING=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
cmake --build build-subproject -j "$jobs"
build-subproject/movanta_subproject_check
echo "subproject build without the tests: $(( $(date +%s) - start )) s"
