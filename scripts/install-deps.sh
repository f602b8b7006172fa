#!/usr/bin/env bash
# Installs the Debian packages Cadenzo desktop needs to build, run and test. Idempotent: packages
# already present are skipped, and `apt-get update` runs only when something must be installed.
set -euo pipefail

packages=(
  # toolchain; lld links the program with its start-up functions first (CADENZO_ORDER_STARTUP)
  g++ cmake ninja-build pkg-config clang-format lld
  # fuzzing (libFuzzer and the sanitizer runtimes come with Clang's compiler-rt)
  clang libclang-rt-dev
  # libraries
  nlohmann-json3-dev libbrotli-dev libicu-dev liburiparser-dev libmagic-dev
  # Linux platform layer; the engine runs web content in a sandbox made by bwrap, and its D-Bus
  # proxy (both run from /usr/bin, where the engine was built to look)
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev bubblewrap xdg-dbus-proxy
  # the decoders of the formats users upload, as the package depends on them (AAC in libav)
  gstreamer1.0-plugins-good gstreamer1.0-libav
  # desktop integration: icons rendered at build time, the Debian package; translations
  # (xgettext, msgfmt, msgcmp)
  librsvg2-bin dpkg-dev gettext
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth webkit2gtk-driver libx11-dev libxtst-dev
  # the end-to-end media test makes its M4A with gst-launch-1.0
  gstreamer1.0-tools
  desktop-file-utils appstream dbus
  # the locales the tests run the program in: Spanish (a catalog of ours), German (none)
  locales
)

# Locales the tests start the program in. Generated once: locale-gen rebuilds every locale
# /etc/locale.gen names, so it runs only when one of ours is missing.
test_locales=(es_ES.UTF-8 de_DE.UTF-8)

missing_locales() {
  local available
  available=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8$/utf8/')
  for name in "${test_locales[@]}"; do
    local wanted
    wanted=$(echo "$name" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8$/utf8/')
    if ! grep -qx "$wanted" <<<"$available"; then
      echo "$name"
    fi
  done
}

generate_locales() {
  local names
  names=$(missing_locales)
  if [ -z "$names" ]; then
    return 0
  fi
  echo "Generating locales:" $names
  for name in $names; do
    # Uncomment the locale's line, or add it when the file lacks one.
    if grep -q "^# *$name UTF-8\$" /etc/locale.gen; then
      "${sudo_cmd[@]}" sed -i "s/^# *\($name UTF-8\)\$/\1/" /etc/locale.gen
    elif ! grep -q "^$name UTF-8\$" /etc/locale.gen; then
      echo "$name UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  done
  "${sudo_cmd[@]}" locale-gen
}

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y \
    "${missing[@]}"
fi
generate_locales
