#!/usr/bin/env bash
# Holds the shared library to what it may export (cmake/riraduzozave.map): names of namespace qor, and the type
# information, virtual tables, thunks and static guards of qor's types; no symbol of the libraries it is built with.
# Given the static library built from the same objects, checks that all of those the objects leave visible are
# exported: what a host's code refers to (a type's information for typeid, a static's guard) is among them. Checks
# the SONAME (the major version) and prints how many symbols the library exports.
# Usage: scripts/check-exports.sh <libriraduzozave.so> <expected SONAME> [<libriraduzozave.a>]
set -euo pipefail

usage="usage: check-exports.sh <shared library> <expected SONAME> [<static library>]"
library=${1:?$usage}
soname=${2:?$usage}
archive=${3:-}
fail() {
  echo "check-exports: $*" >&2
  exit 1
}

[[ -f $library ]] || fail "no shared library at $library"
actual=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[[ $actual == "$soname" ]] || fail "$library has SONAME '$actual', expected '$soname'"

# Mangled names, one a line: a demangled template function begins with its return type, which may lie outside qor.
symbols=$(nm -D --defined-only --format=posix "$library" | cut -d ' ' -f 1)
[[ -n $symbols ]] || fail "$library exports nothing"
# A name of qor, or of what is local to a function of qor (Z): N, the member's qualifiers, then the namespace.
qor='Z?NV?K?[RO]?3qor'
allowed="^_Z$qor"                                     # functions and data
allowed+="|^_ZGV$qor"                                 # guard variables of statics
allowed+="|^_ZT[ISVTHW]N3qor|^_ZTCN3qor"              # type information, virtual tables, TLS init and wrappers
co='(hn?[0-9]+_|vn?[0-9]+_n?[0-9]+_)'                 # a thunk's offset, fixed or virtual
allowed+="|^_ZT$co$qor|^_ZTc$co$co$qor"               # thunks, covariant return thunks
outside=$(grep -Ev "$allowed" <<<"$symbols" || true)
if [[ -n $outside ]]; then
  head -n 40 <<<"$outside" | c++filt >&2
  fail "$library exports $(wc -l <<<"$outside") symbols outside namespace qor (the first above)"
fi

if [[ -n $archive ]]; then
  # Defined, global or weak, of default visibility (inline members are hidden: hosts compile their own).
  visible=$(readelf -sW "$archive" | awk '$5 != "LOCAL" && $6 == "DEFAULT" && $7 != "UND" {print $8}' |
    grep -E "$allowed" | sort -u)
  missing=$(comm -23 <(echo "$visible") <(sort -u <<<"$symbols"))
  if [[ -n $missing ]]; then
    head -n 40 <<<"$missing" | c++filt >&2
    fail "$library does not export $(wc -l <<<"$missing") symbols of namespace qor that $archive has (the first above)"
  fi
fi
echo "check-exports: $(basename "$library") ($actual) exports $(wc -l <<<"$symbols") symbols, all of namespace qor"
