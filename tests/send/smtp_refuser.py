# SPDX-License-Identifier: MIT
"""A scripted SMTP server on loopback for the refusals a real server will not show on demand.

Usage: smtp_refuser.py SCRIPT
SCRIPT is a JSON object of replies: "greeting", "helo", "mail", "data", "end" (each a reply line), "rcpt" (an
object from address to reply; others get "250 OK"), and "drop_in_data" (true: the connection is closed as soon
as message data arrives). Prints the port (127.0.0.1) on the first line of standard output and serves
connections one after another until standard input is closed.
"""
import asyncio
import json
import os
import socket
import sys
import threading

LIFETIME_SECONDS = 900


async def session(reader, writer, script):
    async def say(line):
        writer.write(line.encode() + b"\r\n")
        await writer.drain()

    await say(script.get("greeting", "220 scripted ready"))
    in_data = False
    while True:
        line = await reader.readline()
        if not line:
            break
        text = line.decode("latin-1").rstrip("\r\n")
        if in_data:
            if script.get("drop_in_data"):
                break
            if text == ".":
                in_data = False
                await say(script.get("end", "250 OK queued"))
            continue
        word = text[:4].upper()
        if word == "HELO" or word == "EHLO":
            await say(script.get("helo", "250 scripted"))
        elif word == "MAIL":
            await say(script.get("mail", "250 OK"))
        elif word == "RCPT":
            address = text[text.find("<") + 1:text.rfind(">")]
            await say(script.get("rcpt", {}).get(address, "250 OK"))
        elif word == "DATA":
            reply = script.get("data", "354 go ahead")
            await say(reply)
            in_data = reply.startswith("354")
        elif word == "QUIT":
            await say("221 bye")
            break
        else:
            await say("250 OK")
    writer.close()


def main():
    script = json.loads(sys.argv[1])
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    loop = asyncio.new_event_loop()

    async def start():
        return await asyncio.start_server(lambda r, w: session(r, w, script), "127.0.0.1", port)

    server = loop.run_until_complete(start())
    threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(loop.stop)), daemon=True).start()
    timer = threading.Timer(LIFETIME_SECONDS, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    print(port, flush=True)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
