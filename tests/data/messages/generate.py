#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the message corpus: messages made by Python's standard email package, each with the text the reader
must store ("{DIR}" stands for the attachment directory) and the original bytes of every attachment.

Run with /usr/bin/python3 from this directory; the output is deterministic."""

import email.generator
import email.policy
import io
import os
import random
from email.header import Header
from email.message import EmailMessage

HERE = os.path.dirname(os.path.abspath(__file__))
ORIGINALS = os.path.join(HERE, "originals")
BOUNDARY = "===============7301496843287916011=="   # longer than 31 characters, as Python makes them
SEPARATORS = set(" \t\r\n\".*+,/:;<=>?[\\]|")


def short_name(name):
    """The attachment file name the reader makes: 8 kept characters before the last dot, 8 after it."""
    name = name.split("\r")[0].split("\n")[0]
    keep = lambda s: "".join(c for c in s if 33 <= ord(c) <= 127 and c not in SEPARATORS)
    if "." in name:
        stem, ext = name.rsplit(".", 1)
        return keep(stem)[:8] + "." + keep(ext)[:8]
    return keep(name)[:8]


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def render(msg, linesep="\r\n"):
    out = io.BytesIO()
    policy = email.policy.SMTP if linesep == "\r\n" else email.policy.default
    email.generator.BytesGenerator(out, policy=policy.clone(max_line_length=78)).flatten(msg)
    return out.getvalue()


def header_of(raw):
    """The message's own header as stored: its lines as they came, with CR LF, and the empty line."""
    text = raw.decode("latin-1").replace("\r\n", "\n")
    return crlf(text.split("\n\n", 1)[0] + "\n\n")


def blob(seed, size):
    return random.Random(seed).randbytes(size)


def base_message(subject, sender="Ann Example <ann@example.org>"):
    msg = EmailMessage()
    msg["From"] = sender
    msg["To"] = "Bob <bob@example.net>"
    msg["Subject"] = subject
    msg["Date"] = "Sat, 19 Dec 2026 10:00:00 +0100"
    msg["Message-ID"] = "<%s@example.org>" % subject.replace(" ", ".")
    return msg


FIXTURES = []


def fixture(fn):
    FIXTURES.append(fn)
    return fn


def attachment_line(name):
    return "Attachment Converted: {DIR}/%s\r\n" % short_name(name)


@fixture
def py_mixed_base64():
    msg = base_message("Quarterly figures")
    msg.set_content("Hello Bob,\n\nthe figures are attached.\n\nAnn\n")
    data = blob(1, 5000)
    msg.add_attachment(data, maintype="application", subtype="octet-stream", filename="figures.bin")
    msg.set_boundary(BOUNDARY)
    msg.preamble = "This is a multi-part message in MIME format.\n"
    raw = render(msg)
    stored = header_of(raw) + crlf("Hello Bob,\n\nthe figures are attached.\n\nAnn\n") + attachment_line("figures.bin")
    return raw, stored, {"figures.bin": data}


@fixture
def py_alternative_qp():
    msg = base_message("Menu")
    text = "Caf\u00e9 cr\u00e8me, cr\u00eape and a line long enough that quoted-printable has to break it with a soft line break somewhere.\n"
    msg.set_content(text, charset="iso-8859-1", cte="quoted-printable")
    msg.add_alternative("<p>Caf\u00e9</p>\n", subtype="html", charset="iso-8859-1", cte="quoted-printable")
    msg.set_boundary(BOUNDARY)
    raw = render(msg)
    stored = header_of(raw) + crlf(text).encode("latin-1").decode("latin-1") + crlf("<p>Caf\u00e9</p>\n")
    return raw, stored, {}


@fixture
def py_nested_related():
    msg = base_message("Holiday pictures")
    msg.set_content("See the pictures.\n")
    msg.add_alternative("<p>See the pictures.</p>\n", subtype="html")
    png = b"\x89PNG\r\n\x1a\n" + blob(2, 3000)
    pdf = b"%PDF-1.4\n" + blob(3, 20000)
    msg.add_attachment(png, maintype="image", subtype="png", filename="beach.png")
    msg.add_attachment(pdf, maintype="application", subtype="pdf", filename="travel.report.final.pdf")
    msg.set_boundary(BOUNDARY)
    msg.get_payload()[0].set_boundary("===============0000000000000000001==")
    raw = render(msg)
    stored = (header_of(raw) + crlf("See the pictures.\n<p>See the pictures.</p>\n") + attachment_line("beach.png")
              + attachment_line("travel.report.final.pdf"))
    return raw, stored, {"beach.png": png, "travel.report.final.pdf": pdf}


@fixture
def py_forwarded_message():
    inner = base_message("Original", sender="Carl <carl@example.com>")
    inner.set_content("The original text.\n")
    data = blob(4, 777)
    inner.add_attachment(data, maintype="application", subtype="zip", filename="code.zip")
    inner.set_boundary("===============0000000000000000002==")
    msg = base_message("Fwd: Original")
    msg.set_content("Forwarding this.\n")
    msg.add_attachment(inner)
    msg.set_boundary(BOUNDARY)
    raw = render(msg)
    inner_header = header_of(render(inner))
    stored = (header_of(raw) + crlf("Forwarding this.\n") + inner_header + crlf("The original text.\n")
              + attachment_line("code.zip"))
    return raw, stored, {"code.zip": data}


def compat_message(subject_header):
    """A message built the older way, with the Subject as an encoded Header object."""
    from email.mime.text import MIMEText
    msg = MIMEText("Body.\n", "plain", "us-ascii")
    msg["From"] = "Ann Example <ann@example.org>"
    msg["Subject"] = subject_header
    msg["Date"] = "Sat, 19 Dec 2026 10:00:00 +0100"
    out = io.BytesIO()
    email.generator.BytesGenerator(out, policy=email.policy.compat32.clone(linesep="\r\n")).flatten(msg)
    return out.getvalue()


@fixture
def py_latin1_subject():
    word = Header("Gr\u00fc\u00dfe aus K\u00f6ln", "iso-8859-1")
    raw = compat_message(word)
    header = header_of(raw)
    encoded = word.encode()
    assert encoded in header
    return raw, header.replace(encoded, "Gr\u00fc\u00dfe aus K\u00f6ln") + crlf("Body.\n"), {}


@fixture
def py_koi8_subject():
    raw = compat_message(Header("\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r"))
    return raw, header_of(raw) + crlf("Body.\n"), {}


@fixture
def py_text_attachment_lf():
    msg = base_message("Notes")
    msg.set_content("Notes attached.\n")
    notes = "first line\nsecond line\n"
    msg.add_attachment(notes, filename="meeting notes.txt")
    msg.set_boundary(BOUNDARY)
    raw = render(msg, linesep="\n")
    # A text attachment keeps the line ends it had on the wire, where every line ended with CR LF.
    return raw, header_of(raw) + crlf("Notes attached.\n") + attachment_line("meeting notes.txt"), \
        {"meeting notes.txt": crlf(notes).encode()}


@fixture
def py_single_qp():
    msg = base_message("Plain quoted")
    text = "na\u00efve =equals= and trailing words that make this line longer than seventy-six characters\n"
    msg.set_content(text, charset="iso-8859-1", cte="quoted-printable")
    raw = render(msg)
    header = "".join(line for line in header_of(raw).splitlines(True)
                     if not line.lower().startswith("content-transfer-encoding:"))
    return raw, header + crlf(text), {}


@fixture
def mua_thunderbird_style():
    # The layout a common desktop mail program writes: preamble, dashed boundary, format=flowed text,
    # an attachment whose name has several dots.
    boundary = "------------9fB3kQ2xLmN7pR4tV6wY8zA1"
    doc = blob(5, 4096)
    b64 = __import__("base64").encodebytes(doc).decode()
    raw = crlf(
        "Message-ID: <4f2a9c1e-77aa-4d1b-9e0f-0123456789ab@example.org>\n"
        "Date: Sat, 19 Dec 2026 10:00:00 +0100\n"
        "MIME-Version: 1.0\n"
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Thunderbird/115.6.0\n"
        "Content-Language: en-US\n"
        "To: Bob <bob@example.net>\n"
        "From: Ann Example <ann@example.org>\n"
        "Subject: Final report\n"
        "Content-Type: multipart/mixed;\n"
        " boundary=\"%s\"\n"
        "\n"
        "This is a multi-part message in MIME format.\n"
        "--%s\n"
        "Content-Type: text/plain; charset=UTF-8; format=flowed\n"
        "Content-Transfer-Encoding: 7bit\n"
        "\n"
        "Hi Bob,\n"
        "\n"
        "here is the final version.\n"
        "\n"
        "--%s\n"
        "Content-Type: application/msword; name=\"report.final.doc\"\n"
        "Content-Disposition: attachment; filename=\"report.final.doc\"\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "%s"
        "\n"
        "--%s--\n" % (boundary, boundary, boundary, b64, boundary)).encode()
    stored = header_of(raw) + crlf("Hi Bob,\n\nhere is the final version.\n") + attachment_line("report.final.doc")
    return raw, stored, {"report.final.doc": doc}


def apple_double_header(real_name):
    """An AppleDouble header file: Real Name and Finder Info entries, no data fork."""
    import struct
    name = real_name.encode()
    first = 26 + 2 * 12
    entries = struct.pack(">III", 3, first, len(name)) + struct.pack(">III", 9, first + len(name), 32)
    finder = b"TEXTttxt" + bytes(24)
    return struct.pack(">II", 0x00051607, 0x00020000) + bytes(16) + struct.pack(">H", 2) + entries + name + finder


@fixture
def mua_apple_double():
    import base64
    header = apple_double_header("Shopping List")
    data = b"milk\reggs\rbread\r"
    raw = crlf(
        "From: Ann Example <ann@example.org>\n"
        "Subject: List\n"
        "Mime-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=outer\n"
        "\n"
        "--outer\n"
        "Content-Type: multipart/appledouble; boundary=pair\n"
        "\n"
        "--pair\n"
        "Content-Type: application/applefile\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "%s"
        "--pair\n"
        "Content-Type: application/octet-stream\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "%s"
        "--pair--\n"
        "\n"
        "--outer--\n" % (base64.encodebytes(header).decode(), base64.encodebytes(data).decode())).encode()
    stored = header_of(raw) + attachment_line("Shopping List")
    return raw, stored, {"Shopping List": data}


def main():
    os.makedirs(ORIGINALS, exist_ok=True)
    for fn in FIXTURES:
        raw, stored, files = fn()
        name = fn.__name__
        with open(os.path.join(HERE, name + ".eml"), "wb") as f:
            f.write(raw)
        with open(os.path.join(HERE, name + ".stored"), "wb") as f:
            f.write(stored.encode("latin-1"))
        with open(os.path.join(HERE, name + ".files"), "w") as f:
            for original, data in sorted(files.items()):
                kept = "%s.%s" % (name, short_name(original))
                with open(os.path.join(ORIGINALS, kept), "wb") as o:
                    o.write(data)
                f.write("%s %s\n" % (short_name(original), kept))


if __name__ == "__main__":
    main()
