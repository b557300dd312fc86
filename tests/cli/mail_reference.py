# SPDX-License-Identifier: MIT
"""Reads one raw message on standard input and prints what Python's email package (policy.default) makes of it,
as the independent reference for how a message reads.

One line per value, "KEY<TAB>VALUE", with backslash, CR, LF and tab escaped: the decoded header fields
("subject", "from", "to", "date", "message-id", "in-reply-to", "references", "x-attachments", "x-mailer"),
"body" (the text of the plain part, else of the first text part), "charset" and "encoding" of that part, and one
"filename" line per attachment. A charset Python does not know is read as Latin-1, the rule the program follows.
"""
import email
import email.header
import email.policy
import sys

HEADERS = ("subject", "from", "to", "date", "message-id", "in-reply-to", "references", "x-attachments",
           "x-mailer")


def escape(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")


def decoded_with_latin1(raw):
    # The encoded words one by one, a charset Python does not know read as Latin-1.
    pieces = []
    for data, charset in email.header.decode_header(raw):
        if isinstance(data, str):
            pieces.append(data)
            continue
        try:
            pieces.append(data.decode(charset or "ascii"))
        except (LookupError, UnicodeDecodeError):
            pieces.append(data.decode("latin-1"))
    return "".join(pieces)


def header_text(message, raw_message, name):
    text = str(message[name])
    if any("\udc80" <= c <= "\udcff" for c in text):
        # Raw 8-bit bytes in a header: UTF-8 when they form it, else Latin-1.
        data = text.encode("utf-8", "surrogateescape")
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError:
            return data.decode("latin-1")
    return decoded_with_latin1(raw_message[name]) if "\ufffd" in text else text


def text_of(part):
    try:
        return part.get_content()
    except LookupError:
        return part.get_payload(decode=True).decode("latin-1")


def main():
    raw = sys.stdin.buffer.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    raw_message = email.message_from_bytes(raw)
    out = []
    for name in HEADERS:
        if message[name] is not None:
            out.append((name, header_text(message, raw_message, name)))
    body = message.get_body(preferencelist=("plain", "html"))
    if body is None:
        body = next((p for p in message.walk() if p.get_content_maintype() == "text"), None)
    if body is not None:
        out.append(("body", text_of(body)))
        out.append(("charset", body.get_content_charset() or ""))
        out.append(("encoding", body.get("content-transfer-encoding", "")))
    for part in message.walk():
        if part.get_content_disposition() == "attachment" and part.get_filename():
            out.append(("filename", part.get_filename()))
    for key, value in out:
        sys.stdout.write("%s\t%s\n" % (key, escape(value)))


if __name__ == "__main__":
    main()
