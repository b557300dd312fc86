#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks in Release and runs them all; the report goes to BUILD/bench-report.txt
# (and one JSON file per program beside it).
# usage: bench/run.sh [BUILD_DIR]   (default: build/bench)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTESSEL_BUILD_BENCH=ON -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_UI=OFF
cmake --build "$build" -j "$(nproc)"

report="$build/bench-report.txt"
{
  echo "Tessel benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors"
  echo
} >"$report"
shopt -s nullglob
for source in "$root"/bench/*_bench.cpp; do
  name="$(basename "$source" .cpp)"
  echo "== $name" | tee -a "$report"
  "$build/bench/$name" --benchmark_out="$build/$name.json" --benchmark_out_format=json 2>&1 | tee -a "$report"
  echo >>"$report"
done
echo "Report: $report"
