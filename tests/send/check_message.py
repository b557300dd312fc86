# SPDX-License-Identifier: MIT
"""Describes a received message as the tests check it, using only Python's standard email package.

Usage: check_message.py MESSAGE.eml OUTPUT_DIRECTORY
Prints one line per fact:
  header NAME                            each header field of the top level, in order
  part TYPE CHARSET ENCODING FILENAME    each leaf part in order ("-" for what a part lacks)
  data PATH                              after each part: a file holding the part's decoded bytes
Base64 and quoted-printable are decoded by the email package, x-uuencode parts by uudecode and
application/mac-binhex40 parts by hexbin (data fork).
"""
import email
import email.policy
import os
import shutil
import subprocess
import sys


def decode_uuencode(text, workdir):
    source = os.path.join(workdir, "part.uu")
    with open(source, "wb") as out:
        out.write(text)
    before = set(os.listdir(workdir))
    subprocess.run(["uudecode", "part.uu"], cwd=workdir, check=True)
    made = sorted(set(os.listdir(workdir)) - before)
    return os.path.join(workdir, made[0])


def decode_binhex(text, workdir):
    source = os.path.join(workdir, "part.hqx")
    with open(source, "wb") as out:
        out.write(text)
    subprocess.run(["hexbin", "-d", "-n", "binhexed", "part.hqx"], cwd=workdir, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(workdir, "binhexed.data")


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    with open(path, "rb") as source:
        message = email.message_from_binary_file(source, policy=email.policy.compat32)
    for name in message.keys():
        print("header", name)
    for number, part in enumerate(message.walk()):
        if part.is_multipart():
            continue
        encoding = (part.get("Content-Transfer-Encoding") or "-").strip().lower()
        print("part", part.get_content_type(), part.get_param("charset") or "-", encoding,
              part.get_filename() or "-")
        workdir = os.path.join(outdir, "part%d" % number)
        shutil.rmtree(workdir, ignore_errors=True)
        os.makedirs(workdir)
        if encoding == "x-uuencode":
            # An 8-bit name on the begin line comes back replaced; uudecode makes the file under any name.
            decoded = decode_uuencode(part.get_payload().encode("utf-8"), workdir)
        elif part.get_content_type() == "application/mac-binhex40":
            decoded = decode_binhex(part.get_payload().encode("ascii"), workdir)
        else:
            decoded = os.path.join(workdir, "decoded")
            with open(decoded, "wb") as out:
                out.write(part.get_payload(decode=True) or b"")
        print("data", decoded)


if __name__ == "__main__":
    main()
