# SPDX-License-Identifier: MIT
"""A loopback SMTP server for the TLS tests: aiosmtpd that requires a login, and TLS before it.

Usage: smtp_tls_sink.py DIRECTORY|CERT|KEY|MODE|EXCLUDED
MODE "starttls": STARTTLS is offered and required, AUTH only after it. MODE "tls": TLS from the first byte.
EXCLUDED: login mechanisms not to offer, separated by commas (may be empty).
The one account is joe, password hunter2 (PLAIN and LOGIN). Prints the port on the first line of standard
output, then serves until standard input is closed; each accepted message is stored as NNNN.eml.
"""
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

LIFETIME_SECONDS = 900


class Sink:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.directory, "%d-%04d" % (os.getpid(), self.count))
        with open(base + ".tmp", "wb") as eml:
            eml.write(envelope.original_content or b"")
        os.rename(base + ".tmp", base + ".eml")
        return "250 OK message accepted"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = getattr(auth_data, "login", None) == b"joe" and getattr(auth_data, "password", None) == b"hunter2"
    return AuthResult(success=ok, handled=False)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    directory, cert, key, mode, excluded = sys.argv[1].split("|")
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    port = free_port()
    common = dict(hostname="127.0.0.1", port=port, authenticator=authenticator, auth_required=True,
                  auth_require_tls=True, data_size_limit=0,
                  auth_exclude_mechanism=[m for m in excluded.split(",") if m])
    if mode == "tls":
        # aiosmtpd counts only STARTTLS as TLS for its AUTH rule; this whole connection is TLS.
        common["auth_require_tls"] = False
        controller = Controller(Sink(directory), ssl_context=context, **common)
    else:
        controller = Controller(Sink(directory), tls_context=context, require_starttls=True, **common)
    controller.start()
    timer = threading.Timer(LIFETIME_SECONDS, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    print(port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
