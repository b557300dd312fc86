#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fetches the same 3,000 messages of mixed sizes (a few with 1 MB attachments) from a local Dovecot, deleting them
# on the server: with "tessel-cli check", with mpop into an mbox, and with a small reference client that sends its
# RETRs ahead (bench/pipelined_pop_client.py). Everything but the fetch itself (messages, server, settings, the
# server's mailbox filled again) is done before each timing; the clients take turns, ROUNDS times, and the fastest
# time of each is printed with the ratios. Tessel also runs with POPPipelining off, one command at a time
# (CLIENTS="tessel mpop pipelined" leaves that out).
# BEFORE=path/to/other/tessel-cli adds that build as a client of its own ("before"), run in the same turns, with
# and without POPPipelining.
# Usage: bench/fetch_bench.sh [path/to/tessel-cli]   (as root; needs dovecot-pop3d and mpop)
set -euo pipefail

CLI=${1:-build/cli/tessel-cli}
COUNT=${COUNT:-3000}
ROUNDS=${ROUNDS:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
PASSWORD=hunter2
command -v dovecot >/dev/null || { echo "dovecot is not installed (dovecot-pop3d)"; exit 2; }
command -v mpop >/dev/null || { echo "mpop is not installed"; exit 2; }
[ -x "$CLI" ] || { echo "no tessel-cli at $CLI"; exit 2; }
[ "$(id -u)" = 0 ] || { echo "run as root: dovecot serves a mail user of its own"; exit 2; }

WORK=$(mktemp -d /tmp/tessel-fetch-bench.XXXXXX)
chmod 755 "$WORK"
DOVECOT_PID=
cleanup() {
  [ -n "$DOVECOT_PID" ] && kill "$DOVECOT_PID" 2>/dev/null && wait "$DOVECOT_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$WORK/run" "$WORK/state" "$WORK/messages"
echo "joe:{PLAIN}$PASSWORD" > "$WORK/passwd"
cat > "$WORK/dovecot.conf" <<EOF
base_dir = $WORK/run
state_dir = $WORK/state
log_path = $WORK/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
first_valid_uid = 1
mail_location = maildir:$WORK/mail/%u/Maildir
default_internal_user = dovecot
default_login_user = dovenull
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $WORK/passwd
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=$WORK/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    port = $PORT
  }
}
EOF

# shellcheck source=bench/pop_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/pop_bench_common.sh"
start_dovecot
elapsed() { python3 -c "print($(now) - $1)"; }

# Tessel: a fresh mail directory each round, mail deleted on the server as it is stored.
MAILDIR="$WORK/tessel"
tessel_setup() {
  rm -rf "$MAILDIR"
  mkdir -p "$MAILDIR"
  "$CLI" --dir "$MAILDIR" settings set POPAccount joe@127.0.0.1 >/dev/null
  "$CLI" --dir "$MAILDIR" settings set POPPort "$PORT" >/dev/null
  "$CLI" --dir "$MAILDIR" settings set Alert 0 >/dev/null
  "$CLI" --dir "$MAILDIR" settings set LogLevel 0 >/dev/null
}
tessel_run() { echo "$PASSWORD" | "$CLI" --dir "$MAILDIR" --json --password-stdin check >/dev/null; }
# The same with commands sent one at a time, as to a server that does not offer PIPELINING.
serial_setup() { tessel_setup; "$CLI" --dir "$MAILDIR" settings set POPPipelining 0 >/dev/null; }
serial_run() { tessel_run; }

# Another build of Tessel, the same way.
before_setup() { CLI=$BEFORE tessel_setup; }
before_run() { echo "$PASSWORD" | "$BEFORE" --dir "$MAILDIR" --json --password-stdin check >/dev/null; }
beforeserial_setup() { CLI=$BEFORE serial_setup; }
beforeserial_run() { before_run; }

# mpop: into an mbox, also deleted on the server.
cat > "$WORK/mpoprc" <<EOF
account default
host 127.0.0.1
port $PORT
user joe
password $PASSWORD
auth user
tls off
delivery mbox $WORK/mpop.mbox
keep off
EOF
chmod 600 "$WORK/mpoprc"
mpop_setup() { rm -f "$WORK/mpop.mbox"; touch "$WORK/mpop.mbox"; }
mpop_run() { mpop -C "$WORK/mpoprc" -q; }

# The reference: every RETR sent ahead, nothing synced.
pipelined_setup() { rm -f "$WORK/pipelined.mbox"; }
pipelined_run() { python3 "$HERE/pipelined_pop_client.py" 127.0.0.1 "$PORT" joe "$PASSWORD" "$WORK/pipelined.mbox"; }

declare -A best
for round in $(seq "$ROUNDS"); do
  for client in ${CLIENTS:-tessel mpop pipelined serial ${BEFORE:+before beforeserial}}; do
    fill_maildir
    "${client}_setup"
    sync
    start=$(now)
    "${client}_run"
    t=$(elapsed "$start")
    left=$(find "$WORK/mail/joe/Maildir/cur" "$WORK/mail/joe/Maildir/new" -type f | wc -l)
    [ "$left" = 0 ] || { echo "$client left $left messages on the server"; exit 1; }
    printf 'round %d: %-9s %.2f s\n' "$round" "$client" "$t"
    if [ -z "${best[$client]:-}" ] || python3 -c "import sys; sys.exit(0 if $t < ${best[$client]} else 1)"; then
      best[$client]=$t
    fi
  done
done
stored=$(grep -o '^Message-Id: <[0-9]*@bench>' "$MAILDIR/In.mbx" | sort -u | wc -l)
[ "$stored" = "$COUNT" ] || { echo "tessel stored $stored of $COUNT messages"; exit 1; }

python3 - "${best[tessel]:-0}" "${best[mpop]:-0}" "${best[pipelined]:-0}" "$COUNT" "${best[serial]:-0}" \
  "${best[before]:-0}" "${best[beforeserial]:-0}" <<'EOF'
import sys
t, m, p, count, s = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
b, bs = float(sys.argv[6]), float(sys.argv[7])
print(f"{count} messages, fastest of each:")
print(f"tessel-cli check:       {t:.2f} s")
print(f"mpop:                   {m:.2f} s")
print(f"pipelined reference:    {p:.2f} s")
if s:
    print(f"tessel, one at a time:  {s:.2f} s")
if b:
    print(f"before (other build):   {b:.2f} s")
if bs:
    print(f"before, one at a time:  {bs:.2f} s")
if m:
    print(f"ratio tessel/mpop:      {t / m:.2f} (target: 0.70 or less)")
    if b:
        print(f"ratio before/mpop:      {b / m:.2f}")
    if s:
        print(f"ratio one at a time/mpop: {s / m:.2f} (target: about 1.5 or less)")
    if bs:
        print(f"ratio before, one at a time/mpop: {bs / m:.2f}")
if p:
    print(f"ratio tessel/pipelined: {t / p:.2f}")
EOF
