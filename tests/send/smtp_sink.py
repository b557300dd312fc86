# SPDX-License-Identifier: MIT
"""A loopback SMTP server for the tests: aiosmtpd, writing each message it receives into a directory.

Usage: smtp_sink.py DIRECTORY
With SMTP_SINK_HOLD set to "N:SECONDS", the N-th message is held that long before it is accepted, with an empty
NNNN.started file written when its data has come, so that a test can stop a client while the server holds it (a
client that goes away then leaves that message unaccepted and unstored).
Prints the port it listens on (127.0.0.1) on the first line of standard output, then serves until standard
input is closed. Message n is stored as NNNN.env (the envelope: "from ADDRESS" and one "rcpt ADDRESS" line per
recipient) and NNNN.eml (the data as received, dot-stuffing removed); the .eml appears last and whole.
"""
import asyncio
import os
import socket
import sys
import threading

from aiosmtpd.controller import Controller

LIFETIME_SECONDS = 900


class Sink:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()
        hold = os.environ.get("SMTP_SINK_HOLD", "")
        self.hold_number, _, seconds = hold.partition(":")
        self.hold_seconds = float(seconds or 0)

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            number = self.count
            base = os.path.join(self.directory, "%04d" % number)
        if str(number) == self.hold_number:
            open(base + ".started", "w").close()
            await asyncio.sleep(self.hold_seconds)
        with open(base + ".env", "w", encoding="utf-8", errors="surrogateescape") as env:
            env.write("from %s\n" % envelope.mail_from)
            for rcpt in envelope.rcpt_tos:
                env.write("rcpt %s\n" % rcpt)
        data = envelope.original_content
        if data is None:
            data = envelope.content if isinstance(envelope.content, bytes) else envelope.content.encode("latin-1")
        with open(base + ".tmp", "wb") as eml:
            eml.write(data)
        os.rename(base + ".tmp", base + ".eml")
        return "250 OK message accepted"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    directory = sys.argv[1]
    port = free_port()
    controller = Controller(Sink(directory), hostname="127.0.0.1", port=port, data_size_limit=0)
    controller.start()
    # Never outlive a test run that forgot to stop the server.
    timer = threading.Timer(LIFETIME_SECONDS, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    print(port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
