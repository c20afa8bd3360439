#!/usr/bin/env python3
"""Prints what including the umbrella header costs a host, beside the standard headers it brings.

For g++ and clang: the umbrella's preprocessed line count and its -fsyntax-only compile time, and the same two for a
file that includes only the standard headers the public headers include. Each time is the compiler's CPU time, the
least of a few runs, the two files taken in turn. Timings are figures only (machines differ); the script fails when
the umbrella header stops compiling on its own, or stops serving what a host does with the records it declares
(scripts/umbrella-host.cpp, with the warnings a strict host turns on).
Usage: scripts/header-cost.py [repository root] [runs per file, default 3]
"""
import pathlib
import re
import resource
import shutil
import subprocess
import sys
import tempfile

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent).resolve()
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
UMBRELLA = "qor/RIRADUZozAVE.h"
HOST_USE = pathlib.Path(__file__).resolve().parent / "umbrella-host.cpp"
STRICT = ["-Wall", "-Wextra", "-Wpedantic", "-Werror"]
# The flags a host of the installed library passes (see scripts/check-install.sh and the README).
COMPILERS = [
    ("g++", ["g++", "-std=c++23"]),
    ("clang", ["clang++-16", "-std=c++2b", "-U__cpp_concepts", "-D__cpp_concepts=202002L"]),
]
OURS = re.compile(r'^\s*#\s*include\s*"(qor/[^"]+)"', re.MULTILINE)
STANDARD = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.MULTILINE)


def public_headers():
    """The umbrella header and every header of ours it reaches, as the install rules collect them."""
    seen, pending = [], [UMBRELLA]
    while pending:
        header = pending.pop()
        if header in seen:
            continue
        seen.append(header)
        pending.extend(OURS.findall((root / header).read_text(encoding="utf-8")))
    return seen


def standard_headers(headers):
    found = set()
    for header in headers:
        found.update(STANDARD.findall((root / header).read_text(encoding="utf-8")))
    return sorted(found)


def run(command):
    return subprocess.run(command, cwd=root, capture_output=True, text=True)


def line_count(compiler, source):
    result = run(compiler + ["-I", str(root), "-E", str(source)])
    return result.stdout.count("\n") if result.returncode == 0 else None


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def fastest(compiler, sources):
    """The least compiler CPU time (user and system: less swayed by a busy machine than wall time) of each
    source's -fsyntax-only run, the sources compiled in turn; None when one fails."""
    best = [None] * len(sources)
    for _ in range(runs):
        for i, source in enumerate(sources):
            start = cpu_seconds()
            result = run(compiler + ["-I", str(root), "-fsyntax-only", str(source)])
            elapsed = cpu_seconds() - start
            if result.returncode != 0:
                sys.stderr.write(result.stderr[-4000:])
                return None
            best[i] = elapsed if best[i] is None else min(best[i], elapsed)
    return best


def main():
    headers = public_headers()
    standard = standard_headers(headers)
    failed = False
    with tempfile.TemporaryDirectory(prefix="qor-header-cost.") as work:
        umbrella = pathlib.Path(work) / "umbrella.cpp"
        umbrella.write_text(f'#include "{UMBRELLA}"\n', encoding="utf-8")
        alone = pathlib.Path(work) / "standard.cpp"
        alone.write_text("".join(f"#include <{name}>\n" for name in standard), encoding="utf-8")
        print(f"header-cost: {len(headers)} public headers, {len(standard)} standard headers "
              f"({', '.join(standard)})")
        for name, compiler in COMPILERS:
            if shutil.which(compiler[0]) is None:
                print(f"header-cost: {compiler[0]} not found, skipped")
                continue
            times = fastest(compiler, [umbrella, alone])
            if times is None or times[0] is None:
                print(f"header-cost: the umbrella header does not compile with {compiler[0]}", file=sys.stderr)
                failed = True
                continue
            use = run(compiler + STRICT + ["-I", str(root), "-fsyntax-only", str(HOST_USE)])
            if use.returncode != 0:
                sys.stderr.write(use.stderr[-4000:])
                print(f"header-cost: {HOST_USE.name} does not compile with {compiler[0]} against the umbrella header",
                      file=sys.stderr)
                failed = True
            lines, standard_lines = line_count(compiler, umbrella), line_count(compiler, alone)
            print(f"umbrella, {name}: {lines:,} lines, {times[0]:.2f} s "
                  f"(standard headers alone: {standard_lines:,} lines, {times[1]:.2f} s; CPU time, least of {runs})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
