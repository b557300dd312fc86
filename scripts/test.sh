#!/bin/bash
# SPDX-License-Identifier: MIT
# The whole test suite: a normal build (with the benchmarks and the windowed program) and its tests,
# a build with AddressSanitizer and UndefinedBehaviorSanitizer and its tests, and the fuzz targets
# built with clang and run over their seed corpora for a bounded time each.
# Build trees go to $TESSEL_BUILD_ROOT (default: build/ in the source tree).
# TESSEL_FUZZ_SECONDS (default 30) bounds each fuzz run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builds="${TESSEL_BUILD_ROOT:-$root/build}"
fuzz_seconds="${TESSEL_FUZZ_SECONDS:-30}"
jobs="$(nproc)"
summary="$builds/summary.txt"
mkdir -p "$builds"
: >"$summary"

step() { printf '\n==== %s\n' "$*"; }

run_ctest() {
  local name="$1" dir="$2" log="$builds/$1-ctest.log"
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log" || status=$?
  { echo "$name:"; grep -E 'tests passed|tests failed|Total Test time|No tests were found' "$log" || true; } >>"$summary"
  return "$status"
}

step "normal build"
cmake -S "$root" -B "$builds/normal" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSEL_BUILD_BENCH=ON -DTESSEL_BUILD_TESTS=ON
cmake --build "$builds/normal" -j "$jobs"
step "normal tests"
run_ctest normal "$builds/normal"

step "sanitizer build"
cmake -S "$root" -B "$builds/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSEL_SANITIZE=ON -DTESSEL_BUILD_UI=OFF -DTESSEL_BUILD_TESTS=ON
cmake --build "$builds/sanitize" -j "$jobs"
step "sanitizer tests"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest sanitize "$builds/sanitize"

step "fuzz build"
CC=clang CXX=clang++ cmake -S "$root" -B "$builds/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSEL_BUILD_FUZZ=ON -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_UI=OFF
cmake --build "$builds/fuzz" -j "$jobs"

step "fuzz runs (${fuzz_seconds} s each)"
"$root/scripts/fuzz.sh" "$builds/fuzz" "$fuzz_seconds" | tee "$builds/fuzz-runs.log"
{ echo "fuzz:"; grep -E '^fuzz ' "$builds/fuzz-runs.log" || echo "no fuzz targets"; } >>"$summary"

step "summary"
cat "$summary"
