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


@fixture
def mua_outlook_style():
    # The layout of a common office mail program: a nested alternative part with quoted-printable HTML,
    # "------=_NextPart_" boundaries, and an attachment named only in its Content-Type.
    import base64
    outer = "----=_NextPart_000_0011_01DB5123.4E1C2A30"
    inner = "----=_NextPart_001_0012_01DB5123.4E1C2A30"
    sheet = blob(6, 9000)
    raw = crlf(
        "From: \"Example, Ann\" <ann@example.org>\n"
        "To: <bob@example.net>\n"
        "Subject: RE: Budget\n"
        "Date: Sat, 19 Dec 2026 10:00:00 +0100\n"
        "Message-ID: <000001db5123$4e1c2a30$ea5a7e90$@example.org>\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/mixed;\n"
        "\tboundary=\"%s\"\n"
        "X-Mailer: Microsoft Outlook 16.0\n"
        "Thread-Index: AQHbUSNOHCowXcKp\n"
        "Content-Language: de\n"
        "\n"
        "This is a multipart message in MIME format.\n"
        "\n"
        "--%s\n"
        "Content-Type: multipart/alternative;\n"
        "\tboundary=\"%s\"\n"
        "\n"
        "\n"
        "--%s\n"
        "Content-Type: text/plain;\n"
        "\tcharset=\"iso-8859-1\"\n"
        "Content-Transfer-Encoding: quoted-printable\n"
        "\n"
        "Hallo Bob,=0A=\n"
        "\n"
        "anbei die Zahlen f=FCr M=E4rz.\n"
        "\n"
        "--%s\n"
        "Content-Type: text/html;\n"
        "\tcharset=\"iso-8859-1\"\n"
        "Content-Transfer-Encoding: quoted-printable\n"
        "\n"
        "<html><body><p>anbei die Zahlen f=FCr =\n"
        "M=E4rz.</p></body></html>\n"
        "\n"
        "--%s--\n"
        "\n"
        "--%s\n"
        "Content-Type: application/vnd.ms-excel;\n"
        "\tname=\"Budget 2027.xls\"\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "%s"
        "\n"
        "--%s--\n"
        "\n" % (outer, outer, inner, inner, inner, inner, outer, base64.encodebytes(sheet).decode(), outer)
    ).encode()
    text = ("Hallo Bob,\n\nanbei die Zahlen f\u00fcr M\u00e4rz.\n"
            "<html><body><p>anbei die Zahlen f\u00fcr M\u00e4rz.</p></body></html>\n")
    stored = header_of(raw) + crlf(text).replace("Hallo Bob,\r\n", "Hallo Bob,\n") + attachment_line("Budget 2027.xls")
    return raw, stored, {"Budget 2027.xls": sheet}


@fixture
def mua_apple_mail_style():
    # The layout of a common desktop mail program of another maker: unquoted boundary with "=_", a photo
    # with x-unix-mode and the name in both the type and the disposition.
    import base64
    boundary = "Apple-Mail=_5E1B8C2A-7D4F-4F0E-9A61-2B8C3D4E5F60"
    photo = b"\xff\xd8\xff\xe0" + blob(7, 12000)
    raw = crlf(
        "From: Ann Example <ann@example.org>\n"
        "Content-Type: multipart/mixed;\n"
        "\tboundary=\"%s\"\n"
        "Mime-Version: 1.0 (Mac OS X Mail 16.0 \\(3774.300.61.1.2\\))\n"
        "Subject: Photo\n"
        "Date: Sat, 19 Dec 2026 10:00:00 +0100\n"
        "Message-Id: <9C1D2E3F-4A5B-6C7D-8E9F-0A1B2C3D4E5F@example.org>\n"
        "To: Bob <bob@example.net>\n"
        "\n"
        "\n"
        "--%s\n"
        "Content-Transfer-Encoding: 7bit\n"
        "Content-Type: text/plain;\n"
        "\tcharset=us-ascii\n"
        "\n"
        "Here it is.\n"
        "\n"
        "--%s\n"
        "Content-Disposition: attachment;\n"
        "\tfilename=IMG_0042.jpeg\n"
        "Content-Type: image/jpeg;\n"
        "\tx-unix-mode=0644;\n"
        "\tname=\"IMG_0042.jpeg\"\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "%s"
        "--%s--\n" % (boundary, boundary, boundary, base64.encodebytes(photo).decode(), boundary)).encode()
    stored = header_of(raw) + crlf("Here it is.\n") + attachment_line("IMG_0042.jpeg")
    return raw, stored, {"IMG_0042.jpeg": photo}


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


def damaged_messages():
    """Damaged messages, each named after its fault: the reader must store them without crashing or hanging."""
    head = "From: x@example.org\nSubject: damaged\nMime-Version: 1.0\n"
    mixed = head + "Content-Type: multipart/mixed; boundary=b\n\n"
    deep = head + "Content-Type: multipart/mixed; boundary=n0\n\n"
    for i in range(1000):
        deep += "--n%d\nContent-Type: multipart/mixed; boundary=n%d\n\n" % (i, i + 1)
    deep += "--n1000\nContent-Type: text/plain\n\ndeep\n"
    forty = head + "Content-Type: multipart/mixed; boundary=n0\n\n"
    for i in range(40):
        forty += "--n%d\nContent-Type: multipart/mixed; boundary=n%d\n\n" % (i, i + 1)
    return {
        "boundary_never_comes": mixed + "no boundary here\n--c\ntext\n",
        "missing_closing_boundary": mixed + "--b\nContent-Type: text/plain\n\nlast\n",
        "nested_forty_deep_unclosed": forty + "--n40\nContent-Type: text/plain\n\ninside\n",
        "nested_thousand_deep": deep,
        "header_line_100k": "Subject: " + "s" * 100000 + "\nX-Long: " + "x " * 60000 + "\n\nbody\n",
        "content_type_line_100k": head + "Content-Type: multipart/mixed; boundary=b; x=\"" + "y" * 100000
                                  + "\"\n\n--b\n\nbody\n--b--\n",
        "nul_bytes": head + "Content-Type: text/plain\nX-Nul: a\0b\n\nbody\0with\0nuls\n\0\n",
        "malformed_content_type_parameters": head + "Content-Type: multipart/mixed; boundary=; ; =x; \"open\n\n--\ntext\n",
        "empty_boundary_parameter": head + "Content-Type: multipart/mixed; boundary=\"\"\n\n--\n\ntext\n----\n",
        "boundary_prefix_of_inner": mixed + "--b\nContent-Type: multipart/mixed; boundary=bb\n\n--bb\n\ninner\n--b\n\nouter\n--b--\n",
        "rfc822_in_digest_in_mixed": mixed + "--b\nContent-Type: multipart/digest; boundary=d\n\n--d\n\n"
                                     "Subject: inner\nContent-Type: message/rfc822\n\nSubject: innermost\n\ntext\n--d--\n--b--\n",
        "rfc822_part_without_body": mixed + "--b\nContent-Type: message/rfc822\n\n--b--\n",
        "digest_part_header_never_ends": head + "Content-Type: multipart/digest; boundary=d\n\n--d\nSubject: x\n",
        "base64_garbage": mixed + "--b\nContent-Type: image/gif; name=\"../../etc/passwd\"\n"
                          "Content-Transfer-Encoding: base64\n\n!!!!====@@@@\n\x80\xff\n--b--\n",
        "attachment_name_with_path": mixed + "--b\nContent-Type: application/octet-stream; name=\"/tmp/../x/y\\\\z.exe\"\n"
                                     "Content-Transfer-Encoding: base64\n\nAAAA\n--b--\n",
        "quoted_printable_garbage": head + "Content-Transfer-Encoding: quoted-printable\n\n=4g=\n=\n==ZZ=0\n",
        "binhex_truncated": head + "\n(This file must be converted with BinHex 4.0)\n:!!!!!!!!!!!!!!!!!!!!!!!!\n",
        "binhex_garbage_in_block": head + "\n(This file must be converted with BinHex 4.0)\n:\x01\x02\xff~~~~:\nafter\n",
        "applefile_garbage": mixed + "--b\nContent-Type: application/applefile\nContent-Transfer-Encoding: base64\n\n"
                             "AAUWBwACAAD/////////////////////////////////////////\n--b--\n",
        "appledouble_without_data_part": mixed + "--b\nContent-Type: multipart/appledouble; boundary=p\n\n--p\n"
                                         "Content-Type: application/applefile\n\nxyz\n--p--\n--b--\n",
        "truncated_inside_header": "From: x@example.org\nSubject: cut",
        "lone_cr_line_ends": "Subject: cr\rMime-Version: 1.0\r\rbody\r",
        "long_line_without_line_end": "Subject: long\n\n" + "z" * 200000,
        "encoded_word_garbage": "Subject: =?iso-8859-1?B?!!!?= =?iso-8859-1?Q?=ZZ?= =?iso-8859-1?X?a?= =?iso?\n\nb\n",
        "richtext_unclosed_tags": head + "Content-Type: text/enriched\n\n<param><nofill>" + "<x" * 1000 + "\n",
        "separator_lines_in_body": "Subject: s\n\nFrom joe Mon Jan  6 10:00:00 1997\nFrom x\n",
    }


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


    os.makedirs(os.path.join(HERE, "damaged"), exist_ok=True)
    for name, text in damaged_messages().items():
        with open(os.path.join(HERE, "damaged", name + ".eml"), "wb") as f:
            f.write(text.encode("latin-1"))


if __name__ == "__main__":
    main()
