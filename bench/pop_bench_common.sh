# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What the POP3 fetch benchmarks share: the messages, the mail user's Maildir, and Dovecot started on it with
# the caller's configuration. Expects WORK (with dovecot.conf), COUNT and PORT; sets DOVECOT_PID.

# The messages: mostly short notes, some longer texts, and every hundredth one with a 1 MB attachment.
python3 - "$WORK/messages" "$COUNT" <<'EOF'
import base64, os, random, sys
out, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
for n in range(1, count + 1):
    head = f"From: Sender {n} <s{n}@example.org>\nTo: joe@example.org\nSubject: message {n}\nMessage-Id: <{n}@bench>\nDate: Mon, 4 Dec 1995 10:00:00 +0000\n"
    if n % 100 == 0:
        blob = base64.encodebytes(os.urandom(1 << 20)).decode()
        text = head + 'Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary="b"\n\n--b\nContent-Type: text/plain\n\nSee attached.\n--b\nContent-Type: application/octet-stream; name="a%d.bin"\nContent-Transfer-Encoding: base64\n\n' % n + blob + "--b--\n"
    else:
        lines = random.choice([5, 20, 200, 1500])
        text = head + "\n" + "".join(f"line {i} of message {n}, some words to fill the line out a little.\n" for i in range(lines))
    with open(os.path.join(out, f"{n:06d}.msg"), "w") as f:
        f.write(text)
EOF

fill_maildir() {
  rm -rf "$WORK/mail"
  mkdir -p "$WORK/mail/joe/Maildir/cur" "$WORK/mail/joe/Maildir/new" "$WORK/mail/joe/Maildir/tmp"
  cp "$WORK/messages/"* "$WORK/mail/joe/Maildir/new/"
  chown -R dovecot:dovecot "$WORK/mail"
}

start_dovecot() {
  fill_maildir
  dovecot -F -c "$WORK/dovecot.conf" &
  DOVECOT_PID=$!
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $PORT)).close()" 2>/dev/null && break
    sleep 0.1
  done
}

now() { date +%s.%N; }
