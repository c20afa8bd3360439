#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are present.
# Usage: scripts/bootstrap.sh [docs]   (docs: also what `make docs` needs)
set -euo pipefail

packages=(
  cmake ninja-build g++ clang ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libpugixml-dev libicu-dev libcpp-httplib-dev
  protobuf-compiler libprotobuf-dev
  libcairo2-dev libpango1.0-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev
  # Snapshots draw ad texts, mostly Chinese: WenQuanYi Micro Hei is a small (1.6 MB) sans-serif font that covers
  # the common CJK characters, where the Noto CJK family would take over 50 MB.
  fonts-wqy-microhei
  # Snapshots draw the system symbols as glyphs of Material Icons (Apache 2.0) and emoji in colour from Noto
  # Color Emoji (SIL OFL 1.1).
  fonts-material-design-icons-iconfont fonts-noto-color-emoji
  # Web views: the WebKitGTK engine, a virtual X server for machines without a display, and bubblewrap with
  # its D-Bus proxy for the engine's page-process sandbox.
  libwebkit2gtk-4.1-dev xvfb bubblewrap xdg-dbus-proxy
  # The creative proxy's tests put a public test host in a network namespace of their own (ip netns, veth).
  iproute2
  # The test build (tests and fuzz targets from one compile) uses clang 16, the first Debian clang whose libFuzzer
  # build handles the C++23 library headers we use; its sanitizers symbolize reports with llvm-symbolizer.
  clang-16 libclang-rt-16-dev llvm-16
  # It links the test build's forty-odd programs with LLVM's linker, five times as fast as the default one.
  lld-16
  # `make tidy`: the fault-finding checks of the same LLVM release, with its parallel runner run-clang-tidy-16.
  clang-tidy-16
  # `make format-check`: the formatter of the same LLVM release holds the tree to .clang-format.
  clang-format-16
  # `make bench-count`: counts the benchmarks' instructions and malloc calls under callgrind.
  valgrind
  # Video: GStreamer decodes what the players play (MP4 and WebM demuxers in plugins-good, H.264 and AAC in the
  # libav plugin); the test clips are encoded with x264enc (plugins-ugly) and vp8enc (plugins-good), and the
  # command-line tools make them.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-plugins-ugly gstreamer1.0-tools
)

# The API reference (`make docs`) is built with Doxygen; only that target asks for it.
if [[ ${1:-} == docs ]]; then
  packages+=(doxygen)
fi

# Bootstraps of one tree wait for each other: the second then finds installed what the first installed.
exec 9<"$0"
flock 9

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (a second bootstrap, the system's own updates) may hold dpkg's lock or the package lists' lock:
# wait for it instead of failing at once (the lists' lock has no such setting in apt 2.6: update is tried again).
apt_wait=(-o DPkg::Lock::Timeout=600)
apt_update() {
  local attempt
  for attempt in 1 2 3 4 5 6; do
    $SUDO apt-get "${apt_wait[@]}" update -qq && return 0
    echo "bootstrap: apt-get update failed (another apt run may hold the lists' lock); trying again" >&2
    sleep 10
  done
  return 1
}

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "bootstrap: installing ${missing[*]}"
  apt_update
  $SUDO apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "bootstrap: done"
fi

# libcurl before 8.2 cannot reuse an easy handle safely (curl issue 11101: a reused handle keeps a pointer to its
# previous transfer's last header, freed, and a folded first header line of the next answer writes through it),
# so the transport would set up a fresh handle for every transfer. Debian 12 ships 7.88; its backports carry 8.x.
backports_sources=/etc/apt/sources.list.d/bookworm-backports.sources
upgrade_curl() {
  $SUDO tee "$backports_sources" >/dev/null <<'SOURCES' || return 1
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_update || return 1
  local upgrade=(libcurl4-openssl-dev/bookworm-backports libcurl4/bookworm-backports)
  # The curl tool goes with its library; without it apt would remove the tool.
  if dpkg-query -W -f='${Status}' curl 2>/dev/null | grep -q "install ok installed"; then
    upgrade+=(curl/bookworm-backports)
  fi
  $SUDO apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${upgrade[@]}" >/dev/null || return 1
}

curl_version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev 2>/dev/null || true)
if [[ -n "$curl_version" ]] && dpkg --compare-versions "$curl_version" lt 8.2 &&
   grep -q '^VERSION_CODENAME=bookworm$' /etc/os-release; then
  echo "bootstrap: libcurl $curl_version is older than 8.2; installing libcurl from bookworm-backports"
  if upgrade_curl; then
    echo "bootstrap: libcurl $(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)"
  else
    # Everything still builds and works on the older libcurl, with a fresh handle per transfer.
    $SUDO rm -f "$backports_sources" || true
    echo "bootstrap: could not install libcurl from bookworm-backports; keeping libcurl $curl_version" >&2
  fi
fi
