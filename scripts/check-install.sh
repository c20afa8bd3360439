#!/usr/bin/env bash
# Installs the library from a build tree into a temporary prefix and uses it as a host would: the CMake package
# (with its version check) and the pkg-config file each build examples/host/main.cpp from a copy outside the
# source tree, with the static library and with the shared one, and each program runs against the loopback ad
# service (qor-ad-service of the same build tree). The shared library exports namespace qor only
# (scripts/check-exports.sh).
# Usage: scripts/check-install.sh [build tree, default build/release] [build jobs, default 4]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
jobs=${2:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/qor-check-install.XXXXXX")
service_pid=""
cleanup() {
  if [[ -n "$service_pid" ]]; then kill "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-install: $*" >&2
  exit 1
}

cmake --build "$build" -j "$jobs" --target riraduzozave riraduzozave_shared qor-ad-service
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# What lands under the prefix: the library, the public headers, the CMake package and the pkg-config file only.
[[ -f $prefix/include/qor/RIRADUZozAVE.h ]] || fail "the umbrella header is not installed"
unexpected=$(find "$prefix" -type f -printf '%P\n' |
  grep -Ev '^include/qor/.*\.h$|^lib/libriraduzozave\.(a|so[.0-9]*)$|^lib/cmake/riraduzozave/riraduzozave[A-Za-z-]*\.cmake$|^lib/pkgconfig/riraduzozave(-shared)?\.pc$' ||
  true)
[[ -z "$unexpected" ]] || fail "unexpected files installed: $unexpected"
if find "$prefix/include" -name '*Test*' -o -path '*testdata*' | grep -q .; then
  fail "test headers installed"
fi

# ---- the shared library: its SONAME is the major version, and it exports namespace qor only ----
major=$(sed -n 's/.*current = "\([0-9]*\)\..*/\1/p' "$root/qor/base/QORSDKVersion.h")
[[ -f $prefix/lib/libriraduzozave.a && -L $prefix/lib/libriraduzozave.so ]] ||
  fail "the static and the shared library are not both installed"
"$root/scripts/check-exports.sh" "$(readlink -f "$prefix/lib/libriraduzozave.so")" "libriraduzozave.so.$major" \
  "$prefix/lib/libriraduzozave.a"

# The umbrella header compiles against the prefix alone, and hosts that build with warnings on hear none of ours;
# with clang, given the two flags the README names for builds without the CMake package.
echo '#include "qor/RIRADUZozAVE.h"' |
  g++ -std=c++23 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" -x c++ - ||
  fail "the installed umbrella header does not compile cleanly on its own"
echo '#include "qor/RIRADUZozAVE.h"' |
  clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
    -I"$prefix/include" -x c++ - ||
  fail "the installed umbrella header does not compile cleanly with clang"

# The host's copy of the example: nothing of the source tree is reachable from it.
host=$work/host
mkdir -p "$host"
cp "$root/examples/host/CMakeLists.txt" "$root/examples/host/main.cpp" "$host/"
# The example is a host like any other: what it and its web engine write goes into a home inside the work folder.
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share \
  XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
mkdir -p "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"

# Hosts compile with either compiler; the package gives each what it needs.
for compiler in g++ clang++-16; do
  tree=$work/host-cmake-$compiler
  cmake -S "$host" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$compiler \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  if grep -rqF "$root" "$tree/build.ninja"; then fail "the example's build reaches into the source tree"; fi
  cmake --build "$tree" >/dev/null || fail "the example does not build with $compiler"
done

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[[ $(pkg-config --modversion riraduzozave) == $(sed -n 's/.*current = "\([^"]*\)".*/\1/p' "$root/qor/base/QORSDKVersion.h") ]] ||
  fail "riraduzozave.pc does not carry the SDK's version"
# shellcheck disable=SC2046 # the flags are separate words
g++ -std=c++23 -O1 "$host/main.cpp" -o "$work/qor-host-pkgconfig" $(pkg-config --cflags --libs riraduzozave)

# ---- the example against the shared library: the package's shared component (g++) and riraduzozave-shared.pc
# (clang); neither asks for the dependencies' packages, and each program loads the library, the others do not ----
host_shared=$work/host-shared
mkdir -p "$host_shared"
cp "$host/main.cpp" "$host_shared/"
cat >"$host_shared/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(qor-host-shared LANGUAGES CXX)
find_package(riraduzozave REQUIRED COMPONENTS shared)
add_executable(qor-host main.cpp)
target_link_libraries(qor-host PRIVATE riraduzozave::riraduzozave_shared)
EOF
cmake -S "$host_shared" -B "$work/host-cmake-shared" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON -DCMAKE_DISABLE_FIND_PACKAGE_ICU=ON \
  >"$work/host-cmake-shared.log" 2>&1 ||
  { cat "$work/host-cmake-shared.log" >&2; fail "the package's shared component asks for the dependencies"; }
cmake --build "$work/host-cmake-shared" >/dev/null || fail "the example does not build with the shared library"
[[ $(pkg-config --modversion riraduzozave-shared) == $(pkg-config --modversion riraduzozave) ]] ||
  fail "riraduzozave-shared.pc does not carry the SDK's version"
[[ -z $(pkg-config --print-requires --print-requires-private riraduzozave-shared) ]] ||
  fail "riraduzozave-shared.pc requires other packages"
# shellcheck disable=SC2046 # the flags are separate words
clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -O1 "$host/main.cpp" \
  -o "$work/qor-host-pkgconfig-shared" $(pkg-config --cflags --libs riraduzozave-shared)
for program in "$work/host-cmake-g++/qor-host" "$work/qor-host-pkgconfig" "$work/host-cmake-shared/qor-host" \
               "$work/qor-host-pkgconfig-shared"; do
  if readelf -d "$program" | grep -qF "[libriraduzozave.so.$major]"; then loads=yes; else loads=no; fi
  case $program in *shared*) expected=yes ;; *) expected=no ;; esac
  [[ $loads == "$expected" ]] || fail "$program: loads libriraduzozave.so.$major: $loads, expected $expected"
done

# The package's version: the same minor version is found, a higher major or minor version is not.
mkdir -p "$work/version"
cat >"$work/version/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(version-check LANGUAGES CXX)
find_package(riraduzozave ${WANTED} REQUIRED)
EOF
for wanted in 0.4 0.4.0 1 0.5; do
  if cmake -S "$work/version" -B "$work/version-$wanted" -DWANTED="$wanted" -DCMAKE_PREFIX_PATH="$prefix" \
       >"$work/version-$wanted.log" 2>&1; then found=yes; else found=no; fi
  case $wanted in 0.4*) expected=yes ;; *) expected=no ;; esac
  [[ $found == "$expected" ]] || fail "find_package(riraduzozave $wanted): found=$found, expected $expected"
done

"$build/qor-ad-service" >"$work/service.out" &
service_pid=$!
for _ in $(seq 100); do
  [[ -s $work/service.out ]] && break
  sleep 0.1
done
url=$(head -n 1 "$work/service.out")
[[ $url == http://127.0.0.1:* ]] || fail "qor-ad-service printed no URL"

expected_output="SDK 0.4.0-beta started: yes
banner: shown
banner: exposed
interstitial: shown
interstitial: exposed
interstitial: finished, closedByUser"
programs=("$work/host-cmake-g++/qor-host" "$work/host-cmake-clang++-16/qor-host" "$work/qor-host-pkgconfig"
          "$work/host-cmake-shared/qor-host" "$work/qor-host-pkgconfig-shared")
for program in "${programs[@]}"; do
  name=$(basename "$(dirname "$program")")/$(basename "$program")
  run=$work/run-${name//\//-}
  mkdir -p "$run"
  # A shared library is found where it was installed (the CMake build records the path, the other does not).
  if ! output=$(cd "$run" && LD_LIBRARY_PATH=$prefix/lib "$program" "$url" 2>"$run/stderr"); then
    cat "$run/stderr" >&2
    fail "$name failed: $output"
  fi
  [[ $output == "$expected_output" ]] || fail "$name printed:
$output"
  for png in banner.png interstitial.png; do
    [[ $(head -c 8 "$run/$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
      fail "$name wrote no $png"
  done
done

kill "$service_pid"
wait "$service_pid" || true
service_pid=""
# Each run asked for both ads, and reported both exposures (the two fixtures share their tracking URLs) and the
# interstitial's close to the service.
runs=${#programs[@]}
expected_service=$(
  for _ in $(seq $runs); do printf 'ad request: host-banner\nad request: host-interstitial\n'; done
  for _ in $(seq $runs); do echo "tracking hit: GET /track/close?ad=appImage -> 204"; done
  for _ in $(seq $((2 * runs))); do echo "tracking hit: GET /track/show?ad=appImage -> 204"; done
)
[[ $(tail -n +2 "$work/service.out") == "$expected_service" ]] || fail "the service received:
$(tail -n +2 "$work/service.out")"
echo "check-install: installed into a prefix; the example built with CMake (g++ and clang) and with pkg-config," \
  "with the static and the shared library, ran and showed both ads"
