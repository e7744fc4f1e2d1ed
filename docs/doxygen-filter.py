#!/usr/bin/env python3
"""Doxygen input filter for the public headers, which document with plain //
comments: the opening comment block becomes the file's comment, a comment
line of its own becomes ///, a comment behind a declaration becomes ///<.
Line numbers stay as they are."""
import re
import sys

OWN_LINE = re.compile(r"^(\s*)//(?!/)(.*)$")
TRAILING = re.compile(r"^(.*?[;{,])(\s*)//(?![/<])(.*)$")


def text(t):
    """Comment text with backslashes outside `code` spans escaped, so that
    Windows paths are not read as Doxygen commands."""
    parts = t.split("`")
    for i in range(0, len(parts), 2):
        parts[i] = parts[i].replace("\\", "\\\\")
    return "`".join(parts)


def main(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    opening = True
    for line in lines:
        m = OWN_LINE.match(line)
        if opening:
            if m and not m.group(1):
                out.append("///" + text(m.group(2)))
                continue
            opening = False
            if out and line.strip() == "#pragma once":
                # Closes the opening block as the file's own comment; the
                # guard means nothing to Doxygen.
                out.append("/// @file")
                continue
        if m:
            out.append(f"{m.group(1)}///{text(m.group(2))}")
            continue
        t = TRAILING.match(line)
        if t and '"' not in t.group(1):
            out.append(f"{t.group(1)}{t.group(2)}///<{text(t.group(3))}")
            continue
        out.append(line)
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
