#!/usr/bin/env bash
# Fuzzes the hex and date codecs for a bounded time with libFuzzer (clang, ASan, UBSan)
# in a build directory of its own.  Usage: scripts/fuzz.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
# Everything the target links is instrumented for coverage and the sanitizers.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVANTA_FUZZ=ON -DMOVANTA_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" --target codec_fuzzer -j "$(nproc)"

corpus="$dir/corpus/codec"
mkdir -p "$corpus"
# A few well-formed seeds: dates, times, sums, service dates.
printf '0C1F07' >"$corpus/date"; printf '1A00' >"$corpus/time"; printf 'FFFF01' >"$corpus/sum"
printf '7FFFFFFF' >"$corpus/long"; printf '2008-01-15 10:20:30' >"$corpus/service"
printf '08/1/15\0YY/MM/DD' >"$corpus/pattern"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$dir/tests/codec_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix="$dir/" "$corpus"
