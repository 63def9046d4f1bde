#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quenmar needs. Run as root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev libsoup-3.0-dev nlohmann-json3-dev libssl-dev zlib1g-dev gettext
  # X11 headers for keeping windows above others; the screen-saver extension for extensions' idle state
  libx11-dev libxss-dev
  # tests
  googletest libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 xdotool x11-utils imagemagick python3 openssl zip unzip jq
  # a busy machine on demand (QUENMAR_TEST_LOAD in tools/test.sh)
  stress-ng
  # real extensions that the package preparation tests and bench read; node checks the compatibility scripts parse
  webext-ublock-origin-chromium webext-keepassxc-browser nodejs
  # a real extension with its native host (the host binary and its manifest come in the same package)
  webext-browserpass
  # the password store that host reads, with its key, made at test time
  pass gnupg
  # a window manager, for the tests of minimising and full screen
  openbox
  # the desktop's default web browser (xdg-mime), which the settings window sets and reads
  xdg-utils
  # fuzz targets (libFuzzer ships with clang's runtime libraries)
  clang libclang-rt-14-dev
  # fonts so that pages render text in screenshots
  fonts-dejavu-core
  # time zones for the time-of-day schedules
  tzdata
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
