#!/usr/bin/env bash
# Holds the tree's C++ sources to .clang-format, with the formatter of the LLVM release the tree builds with.
# Usage: scripts/check-format.sh [--fix]   (--fix rewrites the files that differ)
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-16
mode=(--dry-run --Werror)
[[ ${1:-} == --fix ]] && mode=(-i)
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [[ ${#files[@]} -eq 0 ]]; then
  echo "check-format: no sources found (not a git checkout?)" >&2
  exit 1
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$formatter" --style=file "${mode[@]}"; then
  echo "check-format: the files above differ from .clang-format; 'make format' rewrites them" >&2
  exit 1
fi
[[ ${1:-} == --fix ]] || echo "check-format: ${#files[@]} files follow .clang-format"
