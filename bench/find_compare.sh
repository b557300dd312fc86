#!/bin/bash
# SPDX-License-Identifier: MIT
# Searches a mail directory of SIZE MB (In, a mailbox and a folder with two more) for a string that is in none
# of its messages, once with `tessel-cli find` and once with `grep -F -c` over the same mailbox files, side by
# side in one run; prints the median of ROUNDS times of each, their ratio, and the largest resident memory of
# tessel-cli at SIZE MB and at SIZE/4 MB (it must not grow with the mailbox size).
# usage: bench/find_compare.sh [BUILD_DIR] [SIZE] [ROUNDS]   (default: build/bench, 200, 5)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
size="${2:-200}"
rounds="${3:-5}"
cli="$build/cli/tessel-cli"
[ -x "$cli" ] || { echo "no tessel-cli in $build (run bench/run.sh first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_dir() {  # directory megabytes
  python3 - "$1" "$2" <<'PY'
import os, random, sys
d, mb = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(d, "Work.fol"), exist_ok=True)
rng = random.Random(7)
words = ["mail", "report", "Budget", "meeting", "tomorrow", "please", "THANKS", "regards", "project", "review",
         "draft", "attached", "schedule", "Quarterly", "numbers", "the", "and", "of", "to", "for"]
shares = [("In.mbx", 0.5), ("Friends.mbx", 0.2), ("Work.fol/Alpha.mbx", 0.15), ("Work.fol/Beta.mbx", 0.15)]
for name, share in shares:
    target = int(mb * share * 1024 * 1024)
    with open(os.path.join(d, name), "wb") as f:
        written, n = 0, 0
        while written < target:
            lines = ["From ???@??? Tue Mar 05 09:04:05 1996", "From: Sender %d <s%d@example.com>" % (n, n),
                     "To: me@example.org", "Subject: %s %d" % (rng.choice(words), n), ""]
            for _ in range(rng.randint(20, 80)):
                lines.append(" ".join(rng.choice(words) for _ in range(rng.randint(6, 14))))
            data = ("\r\n".join(lines) + "\r\n").encode()
            f.write(data)
            written += len(data)
            n += 1
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

absent="zqxjvkwpm"
make_dir "$work/big" "$size"
make_dir "$work/small" "$((size / 4))"
files=("$work/big/In.mbx" "$work/big/Friends.mbx" "$work/big/Work.fol/Alpha.mbx" "$work/big/Work.fol/Beta.mbx")
# The first runs build the tables of contents and bring the files into the page cache.
"$cli" --dir "$work/big" find "$absent" >/dev/null 2>&1
"$cli" --dir "$work/small" find "$absent" >/dev/null 2>&1
grep -F -c "$absent" "${files[@]}" >/dev/null || true

tessel_times=()
grep_times=()
for _ in $(seq "$rounds"); do
  start=$(now); "$cli" --dir "$work/big" find "$absent" >/dev/null 2>&1; end=$(now)
  tessel_times+=("$(echo "$end - $start" | bc)")
  start=$(now); grep -F -c "$absent" "${files[@]}" >/dev/null || true; end=$(now)
  grep_times+=("$(echo "$end - $start" | bc)")
done
t=$(printf '%s\n' "${tessel_times[@]}" | median)
g=$(printf '%s\n' "${grep_times[@]}" | median)
rss_big=$(/usr/bin/time -f %M "$cli" --dir "$work/big" find "$absent" 2>&1 >/dev/null | tail -n1)
rss_small=$(/usr/bin/time -f %M "$cli" --dir "$work/small" find "$absent" 2>&1 >/dev/null | tail -n1)
mb=$(du -sm "$work/big" | cut -f1)
printf 'find of an absent string over %s MB (median of %s)\n' "$mb" "$rounds"
printf '  tessel-cli find   %.3f s\n  grep -F -c        %.3f s\n  ratio             %.2f x (target at most 3 x)\n' \
  "$t" "$g" "$(echo "$t / $g" | bc -l)"
printf '  tessel-cli largest resident memory: %s KB at %s MB, %s KB at %s MB\n' "$rss_big" "$size" "$rss_small" \
  "$((size / 4))"
