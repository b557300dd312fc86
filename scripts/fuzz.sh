#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of a fuzz build over its seed corpus and then for a bounded time.
# usage: scripts/fuzz.sh BUILD_DIR [SECONDS]
# New inputs found go to BUILD_DIR/fuzz-work/<name>/, never into the seed corpus of the source tree.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
seconds="${2:-30}"
work="$build/fuzz-work"
mkdir -p "$work"

shopt -s nullglob
targets=()
for source in "$root"/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi

run_one() {
  local target="$1" name="${1%_fuzz}"
  local binary="$build/fuzz/$target" seeds="$root/fuzz/corpus/$name"
  mkdir -p "$work/$name" "$seeds"
  # Inputs that crash are kept under the work directory, named after the target.
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$name-" "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    echo "fuzz $target: ok"
  else
    echo "fuzz $target: FAILED (log $work/$name.log)"
    tail -n 60 "$work/$name.log"
    return 1
  fi
}

# The targets run side by side: each is one process and the runs are bounded by time.
pids=()
for target in "${targets[@]}"; do
  run_one "$target" >"$work/$target.result" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$work/${targets[$i]}.result"
done
exit "$status"
