#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Makes the end-to-end corpus with Python's email package, an encoder independent of ours. Run from this
# directory; the outputs are committed. Attachment originals keep the name the message gives them, with
# ".orig" appended.
import email.generator
import email.policy
import io
import random
import shutil
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

rng = random.Random(1996)
HEAD = [("From", "Ann Smith <ann@far.example>"), ("To", "me@home.example"),
        ("Date", "Tue, 05 Mar 1996 09:04:05 +0100")]


def header(message, subject, number):
    for name, value in HEAD:
        message[name] = value
    message["Subject"] = subject
    message["Message-Id"] = "<e2e%d@far.example>" % number
    if message.is_multipart():
        message.set_boundary("part-boundary-%d" % number)


def write(name, message):
    out = io.BytesIO()
    email.generator.BytesGenerator(out, policy=email.policy.compat32.clone(linesep="\n")).flatten(message)
    with open(name + ".eml", "wb") as f:
        f.write(out.getvalue())


plain = MIMEText("Shall we have lunch on Friday?\n\nAnn\n", "plain", "us-ascii")
header(plain, "Lunch", 1)
write("01_plain", plain)

figures = bytes(rng.randrange(256) for _ in range(3000))
with open("figures.dat.orig", "wb") as f:
    f.write(figures)
mixed = MIMEMultipart("mixed")
header(mixed, "Figures", 2)
mixed.attach(MIMEText("The figures are attached.\n", "plain", "us-ascii"))
part = MIMEApplication(figures, "octet-stream")
part.add_header("Content-Disposition", "attachment", filename="figures.dat")
mixed.attach(part)
write("02_mixed_base64", mixed)

qp = MIMEText("Caf\xe9 cr\xe8me at the Stra\xdfe, \xa3 12 = cheap.\n" + "A long line of words " * 6 + "\n",
              "plain", "iso-8859-1")
header(qp, "Menu", 3)
write("03_qp_latin1", qp)

encoded = MIMEText("Greetings from the mountains.\n", "plain", "us-ascii")
header(encoded, "=?iso-8859-1?q?Gr=FC=DFe_aus_M=FCnchen?=", 4)
write("04_encoded_word", encoded)

alternative = MIMEMultipart("alternative")
header(alternative, "Newsletter", 5)
alternative.attach(MIMEText("Plain words of the newsletter.\n", "plain", "us-ascii"))
alternative.attach(MIMEText("<html><body><p>Rich words of the newsletter.</p></body></html>\n", "html", "us-ascii"))
write("05_alternative", alternative)

inner = MIMEText("The forwarded words.\n", "plain", "us-ascii")
inner["From"] = "Bob <bob@near.example>"
inner["Subject"] = "Original"
forward = MIMEMultipart("mixed")
header(forward, "Fwd: Original", 6)
forward.attach(MIMEText("See below.\n", "plain", "us-ascii"))
forward.attach(MIMEMessage(inner))
write("06_forwarded", forward)

shutil.copyfile("../decoders/sample.bin", "photo.gif.orig")
with open("../decoders/data_fork.hqx", "rb") as f:
    hqx = f.read().replace(b"\r\n", b"\n").decode("ascii")
binhex = MIMEMultipart("mixed")
header(binhex, "Photo", 7)
binhex.attach(MIMEText("A photo from the Mac.\n", "plain", "us-ascii"))
part = MIMEBase("application", "mac-binhex40")
part.set_payload(hqx)
part.add_header("Content-Disposition", "attachment", filename="photo.gif")
binhex.attach(part)
write("07_binhex", binhex)

words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
lines = ["%05d %s" % (n, " ".join(rng.choice(words) for _ in range(9))) for n in range(2400)]
long = MIMEText("\n".join(lines) + "\n", "plain", "us-ascii")
header(long, "Long report", 8)
write("08_long", long)
