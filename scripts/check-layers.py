#!/usr/bin/env python3
"""Fails when a folder of qor/ includes a folder above it.

The order is the numbered layer list in docs/ARCHITECTURE.md, bottom first. Test files (*Test.cpp) and test
support (testdata/) may use any folder: a test links the whole library. A folder missing from the list fails too,
so a new folder gets its place before it gets code. The umbrella header, qor/RIRADUZozAVE.h, sits above every
layer: it gathers the host's API from all of them.
Usage: scripts/check-layers.py [repository root]
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
doc = root / "docs" / "ARCHITECTURE.md"
order = re.findall(r"^\d+\. `qor/([a-z0-9_]+)/`", doc.read_text(encoding="utf-8"), re.MULTILINE)
if not order:
    sys.exit(f"check-layers: no layer list found in {doc}")
rank = {folder: i for i, folder in enumerate(order)}
include = re.compile(r'^\s*#\s*include\s*"qor/([^/"]+)/')

problems = []
for path in sorted((root / "qor").rglob("*")):
    if not path.is_file() or path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".inc"):
        continue
    rel = path.relative_to(root)
    if rel.as_posix() == "qor/RIRADUZozAVE.h":
        continue
    folder = rel.parts[1]
    if folder not in rank:
        problems.append(f"{rel}: folder qor/{folder}/ has no place in the layer list of docs/ARCHITECTURE.md")
        continue
    if path.name.endswith("Test.cpp") or "testdata" in rel.parts:
        continue
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = include.match(line)
        if not match:
            continue
        target = match.group(1)
        if target not in rank:
            problems.append(f"{rel}:{number}: includes qor/{target}/, which has no place in the layer list")
        elif rank[target] > rank[folder]:
            problems.append(f"{rel}:{number}: qor/{folder}/ includes qor/{target}/, a layer above it")

for problem in problems:
    print(f"check-layers: {problem}", file=sys.stderr)
if problems:
    sys.exit(1)
print(f"check-layers: {len(rank)} layers, no upward include")
