#!/usr/bin/env python3
"""Fails when the public part of QORSdk (qor/core/QORSdk.h) and the list of it in docs/API.md differ.

docs/API.md lists, between "<!-- QORSdk public members: scripts/check-api.py -->" and
"<!-- end of QORSdk public members -->", every name a host may call or name on the SDK object, each in `code`
and grouped as the header groups them ("// ---- group ----" lines). The check reads the header's public part
(from "public:" to the first other access label), takes the name each member declaration declares (functions,
type aliases, nested types; not the constructors, destructor and assignment), and compares group by group. So
a member made public without the list saying so fails, and so does a listed name the header no longer offers.
Usage: scripts/check-api.py [repository root]
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
HEADER = "qor/core/QORSdk.h"
DOC = "docs/API.md"
START = "<!-- QORSdk public members: scripts/check-api.py -->"
END = "<!-- end of QORSdk public members -->"
GROUP = re.compile(r"^\s*// ---- (.+?) -*\s*$")
FIRST = "the object"  # the members before the header's first group line


def public_part(text):
    at = text.find("class QORSdk final")
    if at < 0:
        sys.exit(f"check-api: {HEADER} has no class QORSdk")
    body = text[text.find("{", at) + 1 :]
    lines, public = [], False
    for line in body.splitlines():
        label = re.match(r"^(public|protected|private):", line)
        if label:
            if public:
                break
            public = label.group(1) == "public"
            continue
        if public:
            lines.append(line)
    return lines


def declared_names(lines):
    """(group, name) of each member declaration, in order."""
    group, found = FIRST, []
    depth, statement = 0, ""
    for line in lines:
        heading = GROUP.match(line)
        if heading and depth == 0:
            group = heading.group(1)
            continue
        code = re.sub(r"//.*$", "", line)
        for ch in code:
            if depth == 0:
                statement += ch
            if ch == "{":
                depth += 1
            elif ch == "}":
                depth -= 1
            if depth == 0 and (ch == ";" or (ch == "}" and "(" in statement)):
                name = member_name(statement)
                if name:
                    found.append((group, name))
                statement = ""
        statement += " "
    return found


def member_name(statement):
    text = re.sub(r"\s+", " ", statement).strip()
    text = re.sub(r"^template ?<[^>]*>", "", text).strip()
    if not text or text in (";", "}"):
        return None
    alias = re.match(r"^using (\w+) =", text)
    if alias:
        return alias.group(1)
    nested = re.match(r"^(?:struct|class) (\w+) ?;", text)
    if nested:
        return nested.group(1)
    head = text.split("(", 1)[0]
    name = re.search(r"(~?\w+|operator\S+)\s*$", head)
    if not name or name.group(1) in ("QORSdk", "~QORSdk", "operator="):
        return None
    return name.group(1)


def listed_names(text):
    at, stop = text.find(START), text.find(END)
    if at < 0 or stop < at:
        sys.exit(f"check-api: {DOC} has no list between {START} and {END}")
    found = []
    for line in text[at + len(START) : stop].splitlines():
        item = re.match(r"^- (.+?): (.*)$", line)
        if item:
            group, rest = item.group(1), item.group(2)
            found += [(group, name) for name in re.findall(r"`(~?\w+)`", rest)]
        elif line.strip() and found:
            group = found[-1][0]
            found += [(group, name) for name in re.findall(r"`(~?\w+)`", line)]
    return found


def grouped(pairs):
    groups = {}
    for group, name in pairs:
        names = groups.setdefault(group, [])
        if name not in names:
            names.append(name)
    return groups


header = grouped(declared_names(public_part((root / HEADER).read_text(encoding="utf-8"))))
doc = grouped(listed_names((root / DOC).read_text(encoding="utf-8")))
if not header:
    sys.exit(f"check-api: found no public member in {HEADER}")
problems = []
for group in header.keys() | doc.keys():
    if group not in doc:
        problems.append(f"group '{group}' of {HEADER} is not in {DOC}: {', '.join(header[group])}")
    elif group not in header:
        problems.append(f"{DOC} lists group '{group}', which {HEADER} does not have")
    else:
        missing = [n for n in header[group] if n not in doc[group]]
        extra = [n for n in doc[group] if n not in header[group]]
        if missing:
            problems.append(f"{DOC} does not list, under '{group}': {', '.join(missing)}")
        if extra:
            problems.append(f"{DOC} lists under '{group}' what is not public there: {', '.join(extra)}")
if problems:
    print("\n".join(f"check-api: {p}" for p in sorted(problems)), file=sys.stderr)
    sys.exit(1)
print(f"check-api: the {sum(map(len, header.values()))} public names of QORSdk are the ones {DOC} lists")
