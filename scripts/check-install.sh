#!/usr/bin/env bash
# Installs the library from a build tree into a temporary prefix and uses it as a host would: the CMake package
# (with its version check) and the pkg-config file each build examples/host/main.cpp from a copy outside the
# source tree, with the static library and with the shared one, and each program runs against the loopback ad
# service (the installed qor-ad-service). The shared library exports namespace qor only (scripts/check-exports.sh).
# Then each format example (examples/<name>) is built with both compilers and run against the service.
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

# What lands under the prefix: the library, the public headers, the CMake package and the pkg-config file, and the
# test ad service with its creatives.
[[ -f $prefix/include/qor/RIRADUZozAVE.h ]] || fail "the umbrella header is not installed"
unexpected=$(find "$prefix" -type f -printf '%P\n' |
  grep -Ev '^include/qor/.*\.h$|^lib/libriraduzozave\.(a|so[.0-9]*)$|^lib/cmake/riraduzozave/riraduzozave[A-Za-z-]*\.cmake$|^lib/pkgconfig/riraduzozave(-shared)?\.pc$|^bin/qor-ad-service$|^share/riraduzozave/test-service/[^/]+\.(mp4|webm|html)$|^share/riraduzozave/test-service/creatives/[^/]+\.(jpg|mp4)$' ||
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

# Hosts build load requests by field name and leave out the fields they do not need: with warnings on, every
# request type takes that silently on both compilers (a field without a default would warn).
cat >"$work/requests.cpp" <<'EOF'
#include "qor/RIRADUZozAVE.h"

void requestsByName() {
  using namespace qor;
  [[maybe_unused]] const QORSplashAdLoadRequest splash{.mediaSiteId = "m", .size = {1080, 1920}, .showTimeout = 6};
  [[maybe_unused]] const QORBannerAdLoadRequest banner{.mediaSiteId = "m", .bannerSize = QORBannerSize::banner320x50};
  [[maybe_unused]] const QORInterstitialAdLoadRequest interstitial{.tagId = "t", .timeout = 5, .showTimeout = 30};
  [[maybe_unused]] const QORRewardedVideoLoadRequest rewarded{.mediaSiteId = "m", .showTimeout = 60};
  [[maybe_unused]] const QORNativeAdLoadRequest native{.tagId = "t", .renderMode = QORNativeAdRenderMode::appNative};
  [[maybe_unused]] const QORPosterAdLoadRequest poster{.mediaSiteId = "m", .width = 690};
  [[maybe_unused]] const QORVideoAdLoadRequest video{.mediaSiteId = "m", .apiAdType = 6};
  [[maybe_unused]] const QORFullScreenVideoAdLoadRequest fullScreen{.tagId = "t", .dplink = 1};
}
EOF
g++ -std=c++23 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" "$work/requests.cpp" ||
  fail "a load request built by name does not compile cleanly"
clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
  -I"$prefix/include" "$work/requests.cpp" ||
  fail "a load request built by name does not compile cleanly with clang"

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

# The package's components: both libraries at once are found; a name it does not have fails, naming it.
mkdir -p "$work/components"
cat >"$work/components/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(components-check LANGUAGES CXX)
find_package(riraduzozave REQUIRED COMPONENTS ${WANTED})
EOF
for wanted in "static;shared" "shared;dynamic" "Shared"; do
  tree=$work/components-${wanted//;/-}
  if cmake -S "$work/components" -B "$tree" -DWANTED="$wanted" -DCMAKE_PREFIX_PATH="$prefix" >"$tree.log" 2>&1; then
    found=yes
  else
    found=no
  fi
  case $wanted in *dynamic) lacks=dynamic ;; Shared) lacks=Shared ;; *) lacks= ;; esac
  if [[ -n $lacks ]]; then expected=no; else expected=yes; fi
  [[ $found == "$expected" ]] || fail "find_package(riraduzozave COMPONENTS $wanted): found=$found, expected $expected"
  if [[ -n $lacks ]] && ! grep -qF "no component \"$lacks\"" "$tree.log"; then
    cat "$tree.log" >&2
    fail "find_package(riraduzozave COMPONENTS $wanted) does not name the component it lacks"
  fi
done

# The installed service reads its creatives beside it: a clip swapped there is the one it serves (a native ad's
# video is the coffee advertiser's).
creatives=$prefix/share/riraduzozave/test-service/creatives
cp "$creatives/ad-running-8s.mp4" "$creatives/ad-coffee-8s.mp4"
"$prefix/bin/qor-ad-service" --list | grep -q '^| `test-banner-standard` |' || fail "qor-ad-service --list lists no placements"
if "$prefix/bin/qor-ad-service" --no-such-option 2>/dev/null; then fail "qor-ad-service took an unknown option"; fi
"$prefix/bin/qor-ad-service" >"$work/service.out" &
service_pid=$!
for _ in $(seq 100); do
  [[ -s $work/service.out ]] && break
  sleep 0.1
done
url=$(head -n 1 "$work/service.out")
[[ $url == http://127.0.0.1:* ]] || fail "qor-ad-service printed no URL"
curl -sf "$url/media/native/check.mp4?clip=clip-2s.mp4" -o "$work/clip.mp4" &&
  cmp -s "$work/clip.mp4" "$creatives/ad-running-8s.mp4" ||
  fail "the installed qor-ad-service does not serve its installed clips"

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
# ---- The format examples ----------------------------------------------------------------------------------------
# Each of examples/<name> is built from a copy outside the source tree with both compilers and run against a service
# of its own; every load has to fill and every show to be seen. What each prints is fixed, and so are the ad requests
# the service receives and the tracking hits that follow from the shows (hits that depend on how far a clip played in
# real time are not counted). The in-stream pod's companions are on an https host that only the service's in-process
# users reach (the SDK shows companions from https hosts only): the example reports them failed and plays the pod.
format_examples=(native rewarded-video splash instream)
examples_started=$SECONDS
# A line of what example <name> prints after its first ("SDK <version> started: yes").
declare -A example_output=(
  [native]="native card loaded: yes
poster loaded: yes
feed ad loaded: yes
native card: rendered
native card: exposed
native card: closed
poster: rendered
poster: closed
feed: rendered
feed: exposed"
  [rewarded-video]="rewarded video loaded: yes
video loaded: yes
full-screen video loaded: yes
rewarded: shown
rewarded: started
rewarded: exposed
rewarded: completed
rewarded: reward reward x1
rewarded: closed
rewarded: finished, closedByUser
video: rendered
video: started
full-screen video: rendered
full-screen video: started
full-screen video: skipped
full-screen video: closed"
  [splash]="picture splash loaded: yes
video splash loaded: yes
picture splash: exposed
picture splash: finished, autoClosed
video splash: exposed
video splash: finished, timeout"
  [instream]="pod loaded: 2 ads
content: paused for the break
break pre-roll: presenting 2 ads
break pre-roll: ad pod-1 started
break pre-roll: ad pod-1 completed
break pre-roll: ad pod-2 started
break pre-roll: ad pod-2 completed
break pre-roll: completed
content: resumed
content: completed"
)
# What each prints of its companions, in any order among the other lines (a picture's load ends when it ends).
declare -A example_companions=(
  [instream]="companion c-pod-1: failed
companion c-pod-2: failed"
)
# The PNGs each writes.
declare -A example_pngs=(
  [native]="native-card.png poster.png feed.png"
  [rewarded-video]="rewarded.png video.png full-screen-video.png"
  [splash]="splash-picture.png splash-video.png"
  [instream]="instream.png"
)
# The placements each asks for over the JSON ad route.
declare -A example_placements=(
  [native]="test-native-card test-poster-portrait test-feed-native"
  [rewarded-video]="test-rewarded-video test-video-standard test-video-fullscreen"
  [splash]="test-splash-picture test-splash-video"
  [instream]=""  # the pod comes over the second-generation route, which the service does not list
)
# Tracking hits each run causes: path (with the query up to a time stamp) and count.
example_hits=(
  "/track/show?ad=2 2" "/track/close?ad=2 1" "/track/poster-show 1" "/track/poster-close 1"
  "/track/rv-show 1" "/track/rv-vstart 1" "/track/rv-vend 1" "/track/rv-close 1" "/track/vs 2"
  "/track/show?ad=a&n=1 1" "/track/show?ad=a&n=2 1" "/track/show?ad=splash-video 1"
  "/track/video-start?ad=splash-video 1"
  "/track/v2/show 1"
)

# Configured and built in the background, at most $jobs at a time: each is one translation unit.
example_builds=()
for name in "${format_examples[@]}"; do
  mkdir -p "$work/src-$name"
  cp "$root/examples/$name/CMakeLists.txt" "$root/examples/$name/main.cpp" "$work/src-$name/"
  for compiler in g++ clang++-16; do
    tree=$work/example-$name-$compiler
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    (
      cmake -S "$work/src-$name" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$compiler \
        -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" -DCMAKE_PREFIX_PATH="$prefix" >"$tree.log" 2>&1 &&
        cmake --build "$tree" >>"$tree.log" 2>&1
    ) &
    example_builds+=("$name $compiler $!")
  done
done
for build_job in "${example_builds[@]}"; do
  read -r name compiler pid <<<"$build_job"
  if ! wait "$pid"; then
    cat "$work/example-$name-$compiler.log" >&2
    fail "examples/$name does not build with $compiler"
  fi
  if grep -rqF "$root" "$work/example-$name-$compiler/build.ninja"; then
    fail "examples/$name's build reaches into the source tree"
  fi
done

examples_built=$SECONDS
service_program=$prefix/bin/qor-ad-service
[[ -x $service_program ]] || service_program=$build/qor-ad-service
"$service_program" >"$work/examples-service.out" &
service_pid=$!
for _ in $(seq 100); do
  [[ -s $work/examples-service.out ]] && break
  sleep 0.1
done
url=$(head -n 1 "$work/examples-service.out")
[[ $url == http://127.0.0.1:* ]] || fail "qor-ad-service printed no URL for the examples"

version=$(sed -n 's/.*current = "\([^"]*\)".*/\1/p' "$root/qor/base/QORSDKVersion.h")
# The two builds of an example run side by side, each with a home of its own; the examples one after the other.
for name in "${format_examples[@]}"; do
  runs=()
  for compiler in g++ clang++-16; do
    run=$work/run-$name-$compiler
    mkdir -p "$run/home"
    program=$(find "$work/example-$name-$compiler" -maxdepth 1 -type f -executable -name 'qor-*')
    (cd "$run" && HOME=$run/home XDG_CACHE_HOME=$run/home/.cache XDG_DATA_HOME=$run/home/.local/share \
      XDG_CONFIG_HOME=$run/home/.config XDG_STATE_HOME=$run/home/.local/state LD_LIBRARY_PATH=$prefix/lib \
      "$program" "$url" >"$run/stdout" 2>"$run/stderr") &
    runs+=("$compiler $!")
  done
  for run_job in "${runs[@]}"; do
    read -r compiler pid <<<"$run_job"
    run=$work/run-$name-$compiler
    if ! wait "$pid"; then
      cat "$run/stderr" >&2
      fail "examples/$name ($compiler) failed:
$(cat "$run/stdout")"
    fi
    output=$(cat "$run/stdout")
    [[ $(grep -v '^companion ' <<<"$output") == "SDK $version started: yes
${example_output[$name]}" && $(grep '^companion ' <<<"$output" || true) == "${example_companions[$name]:-}" ]] ||
      fail "examples/$name ($compiler) printed:
$output"
    for png in ${example_pngs[$name]}; do
      [[ $(head -c 8 "$run/$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
        fail "examples/$name ($compiler) wrote no $png"
    done
  done
done

kill "$service_pid"
wait "$service_pid" || true
service_pid=""
expected_requests=$(
  for name in "${format_examples[@]}"; do
    for _ in g++ clang++-16; do
      for placement in ${example_placements[$name]}; do echo "ad request: $placement"; done
    done
  done | sort
)
# Two runs at a time: in any order.
[[ $(grep '^ad request: ' "$work/examples-service.out" | sort) == "$expected_requests" ]] ||
  fail "the examples' service received:
$(grep '^ad request: ' "$work/examples-service.out")"
received_hits=$(sed -n 's/^tracking hit: GET \([^ ]*\) -> 204$/\1/p' "$work/examples-service.out" |
  sed 's/&ts=[0-9]*$//')
for hit in "${example_hits[@]}"; do
  read -r path count <<<"$hit"
  got=$(grep -cxF "$path" <<<"$received_hits" || true)
  [[ $got == $((count * 2)) ]] || fail "the examples' service received $got hits of $path, expected $((count * 2)):
$(grep '^tracking hit: ' "$work/examples-service.out")"
done
echo "check-install: the format examples (${format_examples[*]}) built with g++ and clang" \
  "($((examples_built - examples_started)) s), filled every load and showed every ad ($((SECONDS - examples_built)) s)"

echo "check-install: installed into a prefix; the example built with CMake (g++ and clang) and with pkg-config," \
  "with the static and the shared library, ran and showed both ads"
