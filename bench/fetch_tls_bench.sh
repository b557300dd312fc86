#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fetches the same 1,000 messages of mixed sizes (a few with 1 MB attachments) over POP3S (TLS from the first
# byte) from a local Dovecot twice: once with "tessel-cli check", once with mpop ("tls on") into an mbox, and
# prints both times and their ratio. The certificate is made here by a CA of the run's own.
# Usage: bench/fetch_tls_bench.sh [path/to/tessel-cli]   (as root; needs dovecot-pop3d, mpop and openssl)
set -euo pipefail

CLI=${1:-build/cli/tessel-cli}
COUNT=${COUNT:-1000}
PASSWORD=hunter2
command -v dovecot >/dev/null || { echo "dovecot is not installed (dovecot-pop3d)"; exit 2; }
command -v mpop >/dev/null || { echo "mpop is not installed"; exit 2; }
[ -x "$CLI" ] || { echo "no tessel-cli at $CLI"; exit 2; }
[ "$(id -u)" = 0 ] || { echo "run as root: dovecot serves a mail user of its own"; exit 2; }

WORK=$(mktemp -d /tmp/tessel-fetch-tls-bench.XXXXXX)
chmod 755 "$WORK"
DOVECOT_PID=
cleanup() {
  [ -n "$DOVECOT_PID" ] && kill "$DOVECOT_PID" 2>/dev/null && wait "$DOVECOT_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$WORK/run" "$WORK/state" "$WORK/messages"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bench-ca -keyout "$WORK/ca.key" -out "$WORK/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$WORK/server.key" -out "$WORK/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > "$WORK/server.ext"
openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" -set_serial 1 -days 2 \
  -extfile "$WORK/server.ext" -out "$WORK/server.pem" 2>/dev/null
echo "joe:{PLAIN}$PASSWORD" > "$WORK/passwd"
cat > "$WORK/dovecot.conf" <<EOF
base_dir = $WORK/run
state_dir = $WORK/state
log_path = $WORK/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = required
ssl_cert = <$WORK/server.pem
ssl_key = <$WORK/server.key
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
    port = 0
  }
  inet_listener pop3s {
    port = $PORT
    ssl = yes
  }
}
EOF

# shellcheck source=bench/pop_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/pop_bench_common.sh"
start_dovecot

# Tessel: a fresh mail directory, mail deleted on the server as it is stored.
MAILDIR="$WORK/tessel"
mkdir -p "$MAILDIR"
"$CLI" --dir "$MAILDIR" settings set POPAccount joe@127.0.0.1 >/dev/null
"$CLI" --dir "$MAILDIR" settings set POPPort "$PORT" >/dev/null
"$CLI" --dir "$MAILDIR" settings set Alert 0 >/dev/null
"$CLI" --dir "$MAILDIR" settings set LogLevel 0 >/dev/null
"$CLI" --dir "$MAILDIR" settings set POPSecurity tls >/dev/null
"$CLI" --dir "$MAILDIR" settings set TLSCAFile "$WORK/ca.pem" >/dev/null
start=$(now)
echo "$PASSWORD" | "$CLI" --dir "$MAILDIR" --json --password-stdin check
tessel=$(python3 -c "print($(now) - $start)")

# mpop: the same messages again, into an mbox, also deleted on the server.
fill_maildir
cat > "$WORK/mpoprc" <<EOF
account default
host 127.0.0.1
port $PORT
user joe
password $PASSWORD
auth user
tls on
tls_starttls off
tls_trust_file $WORK/ca.pem
delivery mbox $WORK/mpop.mbox
keep off
EOF
chmod 600 "$WORK/mpoprc"
touch "$WORK/mpop.mbox"
start=$(now)
mpop -C "$WORK/mpoprc" -q
mpop=$(python3 -c "print($(now) - $start)")

python3 - "$tessel" "$mpop" <<'EOF'
import sys
t, m = float(sys.argv[1]), float(sys.argv[2])
print(f"tessel-cli check (POP3S): {t:.2f} s")
print(f"mpop (tls on):            {m:.2f} s")
print(f"ratio tessel/mpop: {t / m:.2f} (target: 1.00 or less)")
EOF
