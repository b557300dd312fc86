#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes the seed corpora of the fuzz targets that read files from the hand-editable samples in this directory
# and the mailbox sample of ../store. Run from this directory; the outputs (fuzz/corpus/<target>/) are committed.
# Targets that read two files take them as pieces: a flag byte, a two-byte little-endian length, the first
# file, then the second file.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "fuzz", "corpus")


def read(name):
    with open(os.path.join(HERE, name), "rb") as f:
        return f.read()


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def pieces(flag, first, second):
    return bytes([flag]) + struct.pack("<H", len(first)) + first + second


def nickname_index(text):
    """The index of a current-format text file: each name's value positions and lengths."""
    records = {}
    order = []
    pos = 0
    for raw in text.split(b"\n"):
        line = raw[:-1] if raw.endswith(b"\r") else raw
        for keyword, slot in ((b"alias", 0), (b"note", 1)):
            if not line.lower().startswith(keyword):
                continue
            i = len(keyword)
            while i < len(line) and line[i] in b" \t":
                i += 1
            if i < len(line) and line[i:i + 1] == b'"':
                end = line.find(b'"', i + 1)
                end = len(line) if end < 0 else end
                name, i = line[i + 1:end], min(end + 1, len(line))
            else:
                start = i
                while i < len(line) and line[i] not in b" \t":
                    i += 1
                name = line[start:i]
            while i < len(line) and line[i] in b" \t":
                i += 1
            value = line[i:]
            if name.lower() not in records:
                records[name.lower()] = [name, -1, -1, -1, -1]
                order.append(name.lower())
            length = len(value) + (value.count(b"\x03") if slot else 0)
            records[name.lower()][1 + 2 * slot:3 + 2 * slot] = [pos + i, length]
            break
        pos += len(raw) + 1
    out = struct.pack("<h", 42)
    for key in order:
        name, *numbers = records[key]
        out += name + b"\r\n" + struct.pack("<4i", *numbers)
    return out


text = read("NNdbase.txt")
index = nickname_index(text)
write("nicknames", "text-and-current-index", pieces(0, text, index))
write("nicknames", "text-and-stale-index", pieces(1, text, index))
write("nicknames", "index-of-another-text", pieces(0, text, index[:2] + b"zz\r\n" + struct.pack("<4i", len(text), 5, -1, -1)))
write("nicknames", "text-only", pieces(0, text, b""))
write("nicknames", "older-format", pieces(0, read("NNdbase-older.txt"), b""))

ini = read("Tessel.ini")
write("settings", "hand-edited", struct.pack("<H", len(ini)) + ini + b"\x00\xef\xbb\xbfPat\x00\x01 blanks \x00\x07\"quoted\"")
write("settings", "no-file", struct.pack("<H", 0) + b"\x03a@b\x00\x05[Settings]")

mailbox = read(os.path.join("..", "store", "friends.mbx"))
toc = read(os.path.join("..", "store", "friends.toc"))
write("toc", "current", pieces(0, toc, mailbox))
write("toc", "mailbox-newer", pieces(1, toc, mailbox))
write("toc", "cut-short", pieces(0, toc[:len(toc) - 100], mailbox))
write("toc", "header-only", pieces(0, toc[:104], mailbox))

write("descmap", "hand-edited", read("descmap.pce"))
write("lmos", "two-accounts", read("lmos.dat"))
write("drop_file", "message", read("message.tes"))
