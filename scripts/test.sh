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

step() { printf '\n==== %s (%d s so far)\n' "$*" "$SECONDS"; }

# Every stage runs even when an earlier one failed, so that one run shows all failures; the script fails at the end.
failures=()
fail() {
  failures+=("$1")
  echo "FAILED: $1" >>"$summary"
}
build() {
  local name="$1"
  shift
  # -k 0: build everything that can be built, so the tests of the other parts still run.
  cmake --build "$@" -j "$jobs" -- -k 0 || fail "$name build"
}

run_ctest() {
  local name="$1" dir="$2" log="$builds/$1-ctest.log"
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log" || status=$?
  { echo "$name:"; grep -E 'tests passed|tests failed|Total Test time|No tests were found' "$log" || true; } >>"$summary"
  if [ "$status" -ne 0 ]; then
    fail "$name tests"
  fi
}

step "packages"
# What building needs and the tests' own servers and tools (their system services stay disabled).
bash "$root/scripts/install-deps.sh" "$root/.ci/packages.txt" "$root/.ci/packages-test.txt" </dev/null ||
  fail "package installation"

step "normal build"
cmake -S "$root" -B "$builds/normal" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSEL_BUILD_BENCH=ON -DTESSEL_BUILD_TESTS=ON
build normal "$builds/normal"
step "normal tests"
run_ctest normal "$builds/normal"

step "sanitizer build"
# Test discovery runs the test programs while building, so the options hold from here on.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S "$root" -B "$builds/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSEL_SANITIZE=ON -DTESSEL_BUILD_UI=OFF -DTESSEL_BUILD_TESTS=ON
build sanitize "$builds/sanitize"
step "sanitizer tests"
run_ctest sanitize "$builds/sanitize"

step "fuzz build"
CC=clang CXX=clang++ cmake -S "$root" -B "$builds/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSEL_BUILD_FUZZ=ON -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_UI=OFF
build fuzz "$builds/fuzz"

step "fuzz runs (${fuzz_seconds} s each)"
"$root/scripts/fuzz.sh" "$builds/fuzz" "$fuzz_seconds" | tee "$builds/fuzz-runs.log" || fail "fuzz runs"
{ echo "fuzz:"; grep -E '^fuzz ' "$builds/fuzz-runs.log" || echo "no fuzz targets"; } >>"$summary"

step "summary"
cat "$summary"
if [ ${#failures[@]} -ne 0 ]; then
  echo "The suite failed: ${failures[*]}"
  exit 1
fi
echo "The whole suite passed in ${SECONDS} s."
