#!/bin/bash
# SPDX-License-Identifier: MIT
# Sends COUNT queued messages (every tenth with a 1 MB attachment) to a local aiosmtpd once with
# `tessel-cli send --all` and once with msmtp fed the very same messages, and prints both times and their ratio.
# usage: bench/send_compare.sh [BUILD_DIR] [COUNT]   (default: build/bench, 500)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
count="${2:-500}"
cli="$build/cli/tessel-cli"
python=/usr/bin/python3
[ -x "$cli" ] || { echo "no tessel-cli in $build (run bench/run.sh first)" >&2; exit 1; }
command -v msmtp >/dev/null || { echo "msmtp is not installed" >&2; exit 1; }

work="$(mktemp -d)"
mkdir -p "$work/mail" "$work/first" "$work/second"
server_pid=""
holder_pid=""
cleanup() {
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {  # directory
  mkfifo "$work/hold"
  sleep 3600 >"$work/hold" &
  holder_pid=$!
  "$python" "$root/tests/send/smtp_sink.py" "$1" <"$work/hold" >"$work/port" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  port="$(head -n1 "$work/port")"
}
stop_server() {
  kill "$holder_pid"; wait "$server_pid" 2>/dev/null || true
  holder_pid=""; server_pid=""; rm -f "$work/hold" "$work/port"
}

head -c 1048576 /dev/urandom >"$work/attachment.bin"
run() { HOME="$work" "$cli" --dir "$work/mail" "$@"; }

start_server "$work/first"
run settings set SMTPServer 127.0.0.1 >/dev/null
run settings set SMTPPort "$port" >/dev/null
run settings set ReturnAddress me@a.example >/dev/null
for i in $(seq 1 "$count"); do
  attach=()
  (( i % 10 == 0 )) && attach=(--attach "$work/attachment.bin")
  printf 'Message %d of the send benchmark.\nA second line.\n' "$i" |
    run compose --to "rcpt$i@b.example" --subject "Benchmark $i" "${attach[@]}" --queue >/dev/null
done

start=$(date +%s.%N)
run --json send --all
tessel=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
stop_server

start_server "$work/second"
start=$(date +%s.%N)
for eml in "$work/first"/*.eml; do
  rcpt="$(sed -n 's/^rcpt //p' "${eml%.eml}.env" | head -n1)"
  msmtp --host=127.0.0.1 --port="$port" --from=me@a.example -- "$rcpt" <"$eml"
done
msmtp_time=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
stop_server

echo "messages: $count (every tenth with a 1 MB attachment)"
echo "tessel-cli send --all: ${tessel} s"
echo "msmtp, one run per message: ${msmtp_time} s"
echo "ratio tessel/msmtp: $(awk -v a="$tessel" -v b="$msmtp_time" 'BEGIN { printf "%.3f", a / b }')"
