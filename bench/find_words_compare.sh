#!/bin/bash
# SPDX-License-Identifier: MIT
# Compares two tessel-cli builds side by side on Find over message text: an absent ASCII and an absent
# non-ASCII string searched in three In mailboxes of SIZE MB: short headers (as find_compare.sh makes them),
# headers of today's mail (Received, DKIM, Message-ID, MIME fields) without encoded words, and the same with
# encoded words in the From and Subject of 4 messages in 10. The builds run alternately, pinned to one
# processor (CPU, default 10); prints the median and the fastest of ROUNDS runs of each.
# usage: bench/find_words_compare.sh BEFORE_CLI AFTER_CLI [SIZE] [ROUNDS]   (default: 100, 21)
set -euo pipefail

before="$1"
after="$2"
size="${3:-100}"
rounds="${4:-21}"
cpu="${CPU:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"

make_dir() {  # directory megabytes kind (short, today, words)
  python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys
d, mb, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(d, exist_ok=True)
rng = random.Random(7)
words = ["mail", "report", "Budget", "meeting", "tomorrow", "please", "THANKS", "regards", "project", "review",
         "draft", "attached", "schedule", "Quarterly", "numbers", "the", "and", "of", "to", "for"]
names = ["=?utf-8?q?Jos=C3=A9_M=C3=BCller?=", "=?UTF-8?B?SsO2cmcgU2NobWlkdA==?=", "=?iso-8859-1?q?Ren=E9e?="]
key = "ABCDEFGHIJabcdefghij0123456789+/"
with open(os.path.join(d, "In.mbx"), "wb") as f:
    written, n = 0, 0
    while written < mb * 1024 * 1024:
        lines = ["From ???@??? Tue Mar 05 09:04:05 1996"]
        subject = "%s %d" % (rng.choice(words), n)
        if kind == "short":
            lines += ["From: Sender %d <s%d@example.com>" % (n, n), "To: me@example.org", "Subject: " + subject]
        else:
            for k in range(3):
                lines += ["Received: from mx%d.example.net (mx%d.example.net [192.0.2.%d])" % (k, k, n % 250),
                          "\tby mail.example.org with ESMTPS id %08x for <me@example.org>;" % (n * 7 + k),
                          "\tTue, 05 Mar 1996 09:04:05 +0100"]
            lines += ["DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.net; s=sel;",
                      "\tb=" + "".join(rng.choice(key) for _ in range(60)),
                      "\tbh=" + "".join(rng.choice(key) for _ in range(40)) + "=",
                      "Message-ID: <%d.%d@example.net>" % (n, n * 3), "Date: Tue, 05 Mar 1996 09:04:05 +0100"]
            encoded = kind == "words" and n % 10 < 4
            lines += ["From: %s <s%d@example.com>" % (rng.choice(names) if encoded else "Sender %d" % n, n),
                      "To: me@example.org",
                      "Subject: " + ("=?utf-8?q?" + subject.replace(" ", "_") + "_=E2=80=94_ok?=" if encoded else subject),
                      "MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8"]
        lines.append("")
        for _ in range(rng.randint(20, 80) if kind == "short" else rng.randint(30, 300)):
            lines.append(" ".join(rng.choice(words) for _ in range(rng.randint(6, 14))))
        data = ("\r\n".join(lines) + "\r\n").encode()
        f.write(data)
        written += len(data)
        n += 1
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

for kind in short today words; do
  make_dir "$work/$kind" "$size" "$kind"
  # The first runs build the table of contents and bring the file into the page cache.
  "$before" --dir "$work/$kind" find zqxjvkwpm >/dev/null 2>&1 || true
  "$after" --dir "$work/$kind" find zqxjvkwpm >/dev/null 2>&1 || true
  for text in zqxjvkwpm "grüßezqx"; do
    b=()
    a=()
    for _ in $(seq "$rounds"); do
      start=$(now); taskset -c "$cpu" "$before" --dir "$work/$kind" find "$text" >/dev/null 2>&1 || true; end=$(now)
      b+=("$(echo "$end - $start" | bc)")
      start=$(now); taskset -c "$cpu" "$after" --dir "$work/$kind" find "$text" >/dev/null 2>&1 || true; end=$(now)
      a+=("$(echo "$end - $start" | bc)")
    done
    printf '%-6s %-10s before %.4f s (fastest %.4f)  after %.4f s (fastest %.4f)\n' "$kind" "$text" \
      "$(printf '%s\n' "${b[@]}" | median)" "$(printf '%s\n' "${b[@]}" | sort -n | head -1)" \
      "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${a[@]}" | sort -n | head -1)"
  done
  rm -rf "$work/$kind"
done
