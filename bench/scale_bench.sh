#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How the cost of what a user does grows with the size of a mailbox. For each size (default 1,000, 10,000 and
# 100,000 messages, a quarter of them with a small attachment named scanNNNNN.pdf) it builds a fresh mail
# directory and times, with tessel-cli: the import of the whole mbox, `list`, `show` of the last message, a
# transfer of every tenth message to the Trash, a delete of every tenth of the rest, a compaction, and a
# rebuild of the table of contents. Beside the import it prints its floor, a copy of the input file. The last
# table gives each operation's growth from the middle size to the largest (linear is about 10).
# Usage: bench/scale_bench.sh [path/to/tessel-cli] [SIZE...]
set -euo pipefail

CLI=${1:-build/bench/cli/tessel-cli}
shift || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1000 10000 100000)
[ -x "$CLI" ] || { echo "no tessel-cli at $CLI"; exit 2; }

WORK=$(mktemp -d /tmp/tessel-scale-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Seconds of wall time of one command, its output thrown away.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$WORK/stderr" || { echo "failed: $*" >&2; cat "$WORK/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

make_mbox() {
  python3 - "$1" "$2" <<'EOF'
import base64, sys
count, path = int(sys.argv[1]), sys.argv[2]
payload = base64.encodebytes(bytes(range(256)) * 2).decode()
with open(path, "w", newline="\r\n") as out:
    for i in range(count):
        out.write("From sender%d@example.org Mon Jan  6 10:%02d:00 2025\n" % (i % 500, i % 60))
        out.write("From: Sender %d <sender%d@example.org>\n" % (i % 500, i % 500))
        out.write("To: user@example.org\n")
        out.write("Subject: Message number %d about the quarterly figures\n" % i)
        out.write("Date: Mon, 6 Jan 2025 10:%02d:00 +0000\n" % (i % 60))
        out.write("Message-ID: <m%d@example.org>\n" % i)
        if i % 4 == 0:
            out.write('MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="b%d"\n\n' % i)
            out.write("--b%d\nContent-Type: text/plain\n\nThe scan is attached.\n\n" % i)
            out.write('--b%d\nContent-Type: application/pdf; name="scan%05d.pdf"\n' % (i, i))
            out.write("Content-Transfer-Encoding: base64\n\n%s\n--b%d--\n\n" % (payload, i))
        else:
            out.write("\n" + "A line of ordinary text in the body of the message.\n" * 12 + "\n")
EOF
}

every_tenth() {
  seq 0 10 $(($1 - 1)) | tr '\n' ' '
}

declare -A result
ops=(import copy-floor list show transfer delete compact rebuild)
for size in "${SIZES[@]}"; do
  dir="$WORK/mail-$size"
  mkdir -p "$dir"
  mbox="$WORK/in-$size.mbox"
  make_mbox "$size" "$mbox"
  cli=("$CLI" --dir "$dir" --answer "Tessel=OK")
  "${cli[@]}" settings set AutoReceiveAttachmentsDirectory "$dir/attach" >/dev/null
  mkdir -p "$dir/attach"
  result[import,$size]=$(seconds "${cli[@]}" import --mbox "$mbox")
  result[copy-floor,$size]=$(seconds cp "$mbox" "$WORK/copy.mbox")
  rm -f "$WORK/copy.mbox"
  result[list,$size]=$(seconds "${cli[@]}" list In)
  result[show,$size]=$(seconds "${cli[@]}" show In $((size - 1)))
  # shellcheck disable=SC2046
  result[transfer,$size]=$(seconds "${cli[@]}" transfer In $(every_tenth "$size") Trash)
  left=$((size - (size + 9) / 10))
  # shellcheck disable=SC2046
  result[delete,$size]=$(seconds "${cli[@]}" delete In $(every_tenth "$left"))
  result[compact,$size]=$(seconds "${cli[@]}" compact In)
  rm -f "$dir/In.toc"
  result[rebuild,$size]=$(seconds "${cli[@]}" list In)
  rm -rf "$dir" "$mbox"
done

printf '%-12s' operation
for size in "${SIZES[@]}"; do printf '%14s' "$size msgs"; done
echo
for op in "${ops[@]}"; do
  printf '%-12s' "$op"
  for size in "${SIZES[@]}"; do printf '%13.3fs' "${result[$op,$size]}"; done
  echo
done
if [ ${#SIZES[@]} -ge 2 ]; then
  small=${SIZES[-2]}
  large=${SIZES[-1]}
  echo
  echo "growth from $small to $large messages (linear: $((large / small)))"
  for op in "${ops[@]}"; do
    printf '%-12s %8.1f x\n' "$op" "$(echo "${result[$op,$large]} / ${result[$op,$small]}" | bc -l)"
  done
fi
