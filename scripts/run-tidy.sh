#!/usr/bin/env bash
# Runs clang-tidy 16 with the repository's .clang-tidy over every source file of the tree in a compile database,
# JOBS files at a time, and prints the findings of each file in one piece. Fails when any file has a finding or
# does not compile. FILTER, a regular expression, limits the run to the sources whose path (from the repository
# root) it matches.
# Usage: scripts/run-tidy.sh BUILD_DIR JOBS [FILTER]
set -euo pipefail
build=$1
jobs=$2
filter=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
trap 'exit 1' INT TERM

python3 - "$build/compile_commands.json" "$root" "$filter" >"$out/files" <<'PY'
import json, os, re, sys
db, root, pattern = sys.argv[1:4]
files = set()
for entry in json.load(open(db)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.startswith("..") or rel.startswith("build" + os.sep):
        continue
    if pattern and not re.search(pattern, rel):
        continue
    files.add(rel)
print("\n".join(sorted(files)))
PY
count=$(grep -c . "$out/files" || true)
if [[ $count -eq 0 ]]; then
  echo "tidy: no source file matches '$filter'" >&2
  exit 1
fi

# One log per file, named by its line in the list; "failed" marks a file with findings.
check() {
  local n=$1 file=$2
  if ! clang-tidy-16 -p "$TIDY_BUILD" --quiet "$TIDY_ROOT/$file" >"$TIDY_OUT/$n.log" 2>&1; then
    touch "$TIDY_OUT/$n.failed"
  fi
}
export -f check
export TIDY_BUILD=$build TIDY_ROOT=$root TIDY_OUT=$out
echo "tidy: $count files, $jobs at a time"
grep -n . "$out/files" | tr ':' ' ' | xargs -P "$jobs" -n 2 bash -c 'check "$0" "$1"' || true

failed=()
n=0
while read -r file; do
  n=$((n + 1))
  if [[ -e $out/$n.failed ]]; then
    failed+=("$file")
    # clang-tidy's count of the warnings it suppressed in other code says nothing here.
    grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed [0-9]* warnings' \
      -e '^Use -header-filter=' "$out/$n.log" || true
  fi
done <"$out/files"

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "tidy: findings in ${#failed[@]} of $count files: ${failed[*]}"
  exit 1
fi
echo "tidy: no findings in $count files"
