#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A minimal reference POP3 client for the fetch benchmark: logs in, sends every RETR ahead in windows (the server
# must offer PIPELINING), appends each message to an mbox, then deletes them all the same way and quits.
# Usage: pipelined_pop_client.py HOST PORT USER PASSWORD MBOX
import socket
import sys

WINDOW = 32


def main():
    host, port, user, password, mbox = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    sock = socket.create_connection((host, port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = sock.makefile("rb", buffering=1 << 16)

    def status():
        line = reader.readline()
        if not line.startswith(b"+OK"):
            raise SystemExit("server said: %r" % line)
        return line

    def send(*commands):
        sock.sendall(b"".join(c.encode() + b"\r\n" for c in commands))

    status()
    send("USER " + user)
    status()
    send("PASS " + password)
    status()
    send("STAT")
    count = int(status().split()[1])
    with open(mbox, "ab", buffering=1 << 16) as out:
        sent = 0
        for n in range(1, count + 1):
            while sent < min(count, n - 1 + WINDOW):
                sent += 1
                send("RETR %d" % sent)
            status()
            out.write(b"From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n")
            for line in reader:
                if line == b".\r\n":
                    break
                if line.startswith(b".."):
                    line = line[1:]
                out.write(line)
            out.write(b"\n")
        out.flush()
    for first in range(1, count + 1, WINDOW):
        numbers = range(first, min(count, first + WINDOW - 1) + 1)
        send(*("DELE %d" % n for n in numbers))
        for _ in numbers:
            status()
    send("QUIT")
    status()
    sock.close()


if __name__ == "__main__":
    main()
