#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Makes the decoder fixtures with independent encoders: Python's base64 and quopri modules and the
# "binhex" program of Debian's macutils. Run from this directory; the outputs are committed.
import base64
import binascii
import quopri
import random
import shutil
import subprocess

rng = random.Random(1994)

# Binary data with long runs of one byte and of 0x90, which BinHex run-length encodes.
binary = bytearray(rng.randrange(256) for _ in range(6000))
binary[100:400] = b"\x00" * 300
binary[1000:1010] = b"\x90" * 10
binary[2000:2003] = b"\x90\x00\x90"
with open("sample.bin", "wb") as f:
    f.write(binary)

with open("sample.b64", "wb") as f:
    f.write(base64.encodebytes(bytes(binary)).replace(b"\n", b"\r\n"))

# Encoded with the line ends of the encoder's platform; in mail each encoded line ends with CR LF, and a hard
# line break of the text is that CR LF.
text = ("Caf\xe9 cr\xe8me = 100%\tend \n" * 3 + "A long line " * 12 + "\n" + "trailing blanks   \n").encode("latin-1")
with open("sample.txt", "wb") as f:
    f.write(text.replace(b"\n", b"\r\n"))
with open("sample.qp", "wb") as f:
    f.write(quopri.encodestring(text).replace(b"\n", b"\r\n"))

# A Macintosh text file: CR line ends, stored as CR LF once decoded.
mac_text = b"First line\rSecond line\r\rLast\r"
with open("mactext.txt", "wb") as f:
    f.write(mac_text)
with open("mactext.crlf", "wb") as f:
    f.write(mac_text.replace(b"\r", b"\r\n"))


# macutils writes a marker line of its own; mail carries the one BinHex itself writes.
MARKER = b"(This file must be converted with BinHex 4.0)"


def binhex(args, name, out):
    shutil.copyfile(name + ".src", name)
    result = subprocess.run(["binhex"] + args + [name], check=True, capture_output=True)
    lines = result.stdout.replace(b"\r\n", b"\n").split(b"\n")
    assert lines[0].startswith(b"(This file must be converted")
    lines[0] = MARKER
    with open(out, "wb") as f:
        f.write(b"\r\n".join(lines))


shutil.copyfile("sample.bin", "photo.gif.src")
binhex(["-d", "-t", "GIFf", "-c", "8BIM"], "photo.gif", "data_fork.hqx")
# -u swaps CR and LF: the file is given with LF line ends and stored with CR ones.
with open("notes.src", "wb") as f:
    f.write(mac_text.replace(b"\r", b"\n"))
binhex(["-u"], "notes", "text_fork.hqx")
shutil.copyfile("sample.bin", "icons.src")
binhex(["-r"], "icons", "resource_fork.hqx")
for name in ("photo.gif", "notes", "icons"):
    for leftover in (name, name + ".src"):
        subprocess.run(["rm", "-f", leftover], check=True)

# Damaged blocks that macutils cannot make: built here from the BinHex 4.0 layout, with the CRC of binascii.
ALPHABET = b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"


def hqx_crc(data):
    # crc_hqx is CRC-16/XMODEM, which equals the BinHex CRC closed with two zero bytes.
    return binascii.crc_hqx(data, 0).to_bytes(2, "big")


def six_bit(data):
    bits = "".join(f"{b:08b}" for b in data)
    bits += "0" * (-len(bits) % 6)
    chars = bytes(ALPHABET[int(bits[i:i + 6], 2)] for i in range(0, len(bits), 6))
    return b"\r\n".join(chars[i:i + 64] for i in range(0, len(chars), 64))


def hqx_block(name, data, resource=b"", data_length=None, header_crc=None, data_crc=None):
    header = bytes([len(name)]) + name + b"\0" + b"BINA" + b"mdos" + b"\0\0"
    header += (len(data) if data_length is None else data_length).to_bytes(4, "big")
    header += len(resource).to_bytes(4, "big")
    stream = header + (header_crc or hqx_crc(header))
    stream += data + (data_crc or hqx_crc(data)) + resource + hqx_crc(resource)
    # 0x90 is the run marker: a literal one is written as 0x90 0x00.
    stream = stream.replace(b"\x90", b"\x90\x00")
    return MARKER + b"\r\n:" + six_bit(stream) + b":\r\n"


block_data = bytes(range(200))
damaged = {
    "lying_length.hqx": hqx_block(b"lie.bin", block_data[:10], data_length=1000000),
    "bad_header_crc.hqx": hqx_block(b"hdr.bin", block_data, header_crc=b"\0\1"),
    "bad_data_crc.hqx": hqx_block(b"crc.bin", block_data, data_crc=b"\0\1"),
    "empty_forks.hqx": hqx_block(b"empty", b""),
}
for name, content in damaged.items():
    with open(name, "wb") as f:
        f.write(content)
