#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libncurses-dev libudev-dev libsystemd-dev libcap-ng-dev libseccomp-dev
  clang libclang-rt-14-dev
  tmux hdparm locales
  dbus-daemon python3-dbusmock
  libxml2-utils polkitd qt6-base-dev qt6-wayland
  desktop-file-utils appstream
  xvfb xdotool x11-apps x11-utils imagemagick at-spi2-core python3-pyatspi zenity
)

# `install-deps.sh bench` adds what the benchmarks compare against and report with.
if [ "${1:-}" = "bench" ]; then
  packages+=(dialog hyperfine python3 libx11-dev)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
