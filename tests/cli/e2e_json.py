# SPDX-License-Identifier: MIT
"""Reads tessel-cli's --json output on standard input and flattens it for the end-to-end tests.

The input must be exactly one JSON document in UTF-8 (trailing text other than white space is an error).
Prints one line per value, "PATH<TAB>VALUE", PATH being the keys and indexes from the top joined by "/"
("0/subject"); strings are printed with backslash, CR, LF and tab escaped, other values as JSON. Every object
adds a line "PATH{}<TAB>KEY,KEY,..." with its keys in document order; every array "PATH[]<TAB>LENGTH".
Exits with 1 and the parser's complaint on standard error when the input is not one JSON document.
"""
import json
import sys


def escape(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")


def flatten(value, path, out):
    if isinstance(value, dict):
        out.append("%s{}\t%s" % (path, ",".join(value.keys())))
        for key, item in value.items():
            flatten(item, path + "/" + key if path else key, out)
    elif isinstance(value, list):
        out.append("%s[]\t%d" % (path, len(value)))
        for index, item in enumerate(value):
            flatten(item, "%s/%d" % (path, index) if path else str(index), out)
    elif isinstance(value, str):
        out.append("%s\t%s" % (path, escape(value)))
    else:
        out.append("%s\t%s" % (path, json.dumps(value)))


def main():
    try:
        document = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        print(error, file=sys.stderr)
        sys.exit(1)
    out = []
    flatten(document, "", out)
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
