#!/usr/bin/env bash
# Makes the pictures of a demo run the new references (demo/reference, one pixel per point) and writes a
# side-by-side PNG of each changed scene (reference, new, changes in magenta) for review. Run `make demo` first,
# look at the new pictures, then commit the references with the change that made them.
# Usage: scripts/approve-pictures.sh [demo output folder, default demo-output]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$root/demo-output}
cmake --build "$root/build/release" --target qor-picture-check >/dev/null
diffs=$root/build/picture-diffs
rm -rf "$diffs"
"$root/build/release/qor-picture-check" --approve --diffs "$diffs" "$root/demo/reference" "$output"
if compgen -G "$diffs/*.png" >/dev/null; then
  echo "approve-pictures: review the changed scenes in $diffs, then commit demo/reference"
else
  echo "approve-pictures: no scene changed"
fi
