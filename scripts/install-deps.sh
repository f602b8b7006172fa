#!/usr/bin/env bash
# Installs the Debian packages Cadenzo desktop needs to build, run and test. Idempotent: packages
# already present are skipped, and `apt-get update` runs only when something must be installed.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config clang-format
  # fuzzing (libFuzzer and the sanitizer runtimes come with Clang's compiler-rt)
  clang libclang-rt-dev
  # libraries
  nlohmann-json3-dev libbrotli-dev libicu-dev liburiparser-dev libmagic-dev
  # Linux platform layer; the engine runs web content in a sandbox made by bwrap, and its D-Bus
  # proxy (both run from /usr/bin, where the engine was built to look)
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev bubblewrap xdg-dbus-proxy
  # the decoders of the formats users upload, as the package depends on them (AAC in libav)
  gstreamer1.0-plugins-good gstreamer1.0-libav
  # desktop integration: icons rendered at build time, the Debian package
  librsvg2-bin dpkg-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth webkit2gtk-driver libx11-dev libxtst-dev
  # the end-to-end media test makes its M4A with gst-launch-1.0
  gstreamer1.0-tools
  desktop-file-utils appstream dbus
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y \
  "${missing[@]}"
