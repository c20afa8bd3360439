#!/usr/bin/env python3
"""Keeps the documentation's samples true.

- README.md's code sample is the marked parts of examples/host/main.cpp (each part between "// readme: begin" and
  "// readme: end", the parts joined by a "// ..." line), between the README's markers
  "<!-- sample: examples/host/main.cpp -->" and "<!-- end of sample -->". --update writes it from the example.
- Given qor-demo, runs it and compares its output with the sample output in docs/DEMO.md (the block after
  "<!-- sample: qor-demo output -->"), with what varies from run to run (ports, ids, times) written as
  the sample writes it. --update writes the demo's output there.
Usage: scripts/check-samples.py [--update] [path to qor-demo]
"""
import difflib
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parent.parent
EXAMPLE = "examples/host/main.cpp"
README_START = f"<!-- sample: {EXAMPLE} -->\n"
README_END = "<!-- end of sample -->"
DEMO_START = "<!-- sample: qor-demo output -->\n"


def example_sample():
    parts, part = [], None
    for line in (root / EXAMPLE).read_text(encoding="utf-8").splitlines():
        marker = line.strip()
        if marker == "// readme: begin":
            part = []
        elif marker == "// readme: end":
            parts.append(part)
            part = None
        elif part is not None:
            part.append(line)
    if not parts or part is not None:
        sys.exit(f"check-samples: {EXAMPLE} has no complete readme part")
    lines = parts[0]
    for part in parts[1:]:
        indent = re.match(r"\s*", part[0]).group(0)
        lines += [f"{indent}// ...", *part]
    return "```cpp\n" + "\n".join(lines) + "\n```\n"


def between(text, start, end, name):
    at = text.find(start)
    if at < 0:
        sys.exit(f"check-samples: {name} has no marker {start.strip()}")
    stop = text.find(end, at + len(start))
    if stop < 0:
        sys.exit(f"check-samples: {name} has no marker {end.strip()} after {start.strip()}")
    return at + len(start), stop


def check_readme(update):
    readme = root / "README.md"
    text = readme.read_text(encoding="utf-8")
    start, stop = between(text, README_START, README_END, "README.md")
    wanted = example_sample()
    if text[start:stop] == wanted:
        return True
    if update:
        readme.write_text(text[:start] + wanted + text[stop:], encoding="utf-8")
        print("check-samples: README.md's sample written from", EXAMPLE)
        return True
    show_difference(text[start:stop], wanted, "README.md", EXAMPLE)
    print(f"check-samples: README.md's sample differs from {EXAMPLE}; scripts/check-samples.py --update writes it",
          file=sys.stderr)
    return False


# What varies between runs of the demo, and how the sample writes it.
VARYING = [
    (r"127\.0\.0\.1:\d+", "127.0.0.1:<port>"),
    (r"req_\d+_[0-9a-f]+", "<request id>"),
    (r"trace [0-9a-f]{32}", "trace <trace id>"),
    (r"([?&]t=)\d{13}\b", r"\1<ms>"),
    (r"([?&]ts=)\d{10}\b", r"\1<ts>"),
]


def check_demo(program, update):
    text = (root / "docs" / "DEMO.md").read_text(encoding="utf-8")
    at = text.find(DEMO_START)
    block = at + len(DEMO_START)
    if at < 0 or not text.startswith("```\n", block):
        sys.exit(f"check-samples: docs/DEMO.md has no ``` block after {DEMO_START.strip()}")
    stop = text.find("\n```", block + 4)
    sample = text[block + 4 : stop + 1]
    run = subprocess.run([program], capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        sys.exit(f"check-samples: {program} failed with status {run.returncode}")
    output = run.stdout
    for pattern, replacement in VARYING:
        output = re.sub(pattern, replacement, output)
    if output == sample:
        return True
    if update:
        (root / "docs" / "DEMO.md").write_text(text[: block + 4] + output + text[stop + 1 :], encoding="utf-8")
        print("check-samples: wrote qor-demo's output into docs/DEMO.md's sample")
        return True
    show_difference(sample, output, "docs/DEMO.md", "qor-demo")
    print("check-samples: qor-demo's output differs from the sample in docs/DEMO.md", file=sys.stderr)
    return False


def show_difference(have, want, have_name, want_name):
    sys.stderr.writelines(difflib.unified_diff(have.splitlines(True), want.splitlines(True), have_name, want_name))


def main():
    args = sys.argv[1:]
    update = "--update" in args
    args = [arg for arg in args if arg != "--update"]
    ok = check_readme(update)
    if args:
        ok = check_demo(args[0], update) and ok
    if not ok:
        sys.exit(1)
    print("check-samples: README.md's code sample is the example's" +
          (", docs/DEMO.md's sample is the demo's output" if args else ""))


if __name__ == "__main__":
    main()
