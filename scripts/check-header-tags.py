#!/usr/bin/env python3
"""Fails when a header's first line does not say whose it is.

Every header of qor/ and testing/ opens with one comment line, "// Public: ..." for a header a host gets or
"// Internal: ..." for any other, a few words on what it is for after the colon, and then "#pragma once". Which
headers a host gets is CMake's list (cmake/QorPublicHeaders.cmake, which the install and the API reference use),
read here by running that file, so the tags and the installed set cannot drift apart.
Usage: scripts/check-header-tags.py [repository root]
"""
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent).resolve()
listing = subprocess.run(
    ["cmake", f"-DQOR_SOURCE_DIR={root}", "-P", str(root / "cmake" / "QorPublicHeaders.cmake")],
    check=True, capture_output=True, text=True).stdout
public = set(listing.split())
if "qor/RIRADUZozAVE.h" not in public:
    sys.exit("check-header-tags: CMake gave no public header list")
TAG = re.compile(r"^// (Public|Internal): \S")

problems = []
headers = sorted([*(root / "qor").rglob("*.h"), *(root / "testing").rglob("*.h")])
for path in headers:
    rel = path.relative_to(root).as_posix()
    lines = path.read_text(encoding="utf-8", errors="replace").split("\n", 2)
    want = "Public" if rel in public else "Internal"
    tag = TAG.match(lines[0])
    if not tag:
        problems.append(f"{rel}: the first line is not a \"// {want}: ...\" comment")
    elif tag.group(1) != want:
        why = "is in" if want == "Public" else "is not in"
        problems.append(f"{rel}: tagged {tag.group(1)}, but it {why} CMake's public header list; tag it {want}")
    if len(lines) < 2 or lines[1].strip() != "#pragma once":
        problems.append(f"{rel}: the second line is not #pragma once")

for problem in problems:
    print(f"check-header-tags: {problem}")
if problems:
    sys.exit(1)
print(f"check-header-tags: {len(headers)} headers, {len(public)} public, every tag agrees")
