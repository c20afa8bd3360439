#!/usr/bin/env python3
"""Copies the public headers for Doxygen (make docs), their comments made into doc comments.

The headers document their declarations in plain // comments, written as text, not as Doxygen markup. In the
copies a comment on lines of its own documents the declaration below it, a comment after a declaration on the
same line documents that declaration (comments inside inline function bodies join their function's
description). Characters Doxygen would read as commands, HTML or entities are escaped outside `code spans` and
code blocks (lines indented four more spaces), so the text comes out as written. The first line, the header's
"// Public: ..." tag, is left out: it tells whose the file is, not what a declaration does. Only changed copies
are rewritten; copies of headers no longer listed are removed.
Usage: doxygen-headers.py <source root> <output folder> <file listing the headers, relative to the root>
"""
import pathlib
import re
import sys

OWN_LINE = re.compile(r"^(\s*)//(?!/)\s?(.*)$")
# A comment after code: the code must not end inside a string literal (a crude check is enough for our headers).
TRAILING = re.compile(r"^(.*?[;,{}])(\s*)//(?!/)\s?(.*)$")
SPECIAL = re.compile(r"([\\@<>&#%$])")
TAG = re.compile(r"^// (Public|Internal): ")


def escaped(text):
    # Indented four spaces past the comment's own space: a code block, shown as written.
    if text.startswith("    "):
        return text
    parts = text.split("`")
    # Even parts lie outside code spans; an unmatched backtick leaves the rest as plain text.
    if len(parts) % 2 == 0:
        tail = parts.pop()
        parts[-1] += "`" + tail
    for i in range(0, len(parts), 2):
        parts[i] = SPECIAL.sub(r"\\\1", parts[i])
    return "`".join(parts)


def filtered(text):
    lines = text.split("\n")
    # Blanked, not removed, so Doxygen's line numbers stay those of the header.
    if TAG.match(lines[0]):
        lines[0] = ""
    for number, line in enumerate(lines):
        own = OWN_LINE.match(line)
        trailing = None if own else TRAILING.match(line)
        if own:
            lines[number] = f"{own.group(1)}/// {escaped(own.group(2))}"
        elif trailing and '"' not in trailing.group(1) and trailing.group(1).strip() not in ("}", "};"):
            lines[number] = f"{trailing.group(1)}{trailing.group(2)}///< {escaped(trailing.group(3))}"
    return "\n".join(lines)


def main():
    root, out, listing = (pathlib.Path(arg) for arg in sys.argv[1:4])
    names = listing.read_text(encoding="utf-8").split()
    # A header that left the public set leaves the reference too.
    for stale in out.rglob("*.h") if out.exists() else []:
        if stale.relative_to(out).as_posix() not in names:
            stale.unlink()
    for name in names:
        target = out / name
        target.parent.mkdir(parents=True, exist_ok=True)
        text = filtered((root / name).read_text(encoding="utf-8"))
        if not target.exists() or target.read_text(encoding="utf-8") != text:
            target.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
