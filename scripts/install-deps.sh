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
  dpkg-dev debhelper lintian debootstrap
)

# The virtual machine lane (tests/vm/): QEMU, Debian's own kernel with its modules, busybox for
# the initramfs, and the real services the utility meets on a desktop (udev, polkit with
# pkexec, udisks2), with the tools that make the emulated drive's file system and look at it.
# `install-deps.sh vm` adds them (scripts/test.sh does), without their recommendations: the
# kernel would bring firmware and QEMU a GUI.
vm_packages=()
for wanted in "$@"; do
  if [ "$wanted" = "vm" ]; then
    vm_packages=(
      qemu-system-x86 linux-image-amd64 busybox-static cpio kmod udev udisks2 pkexec
      fdisk e2fsprogs sg3-utils
    )
  fi
done

# `install-deps.sh bench` adds what the benchmarks compare against and report with.
for wanted in "$@"; do
  if [ "$wanted" = "bench" ]; then
    packages+=(dialog hyperfine python3 libx11-dev)
  fi
done

missing_of() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      echo "$package"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t vm_missing < <(missing_of "${vm_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#vm_missing[@]} -eq 0 ] && exit 0

echo "Installing the packages the build and the tests need, $((${#missing[@]} + ${#vm_missing[@]})) missing" \
  "(the first time only, several minutes): ${missing[*]} ${vm_missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
  echo "apt-get runs with administrator rights: sudo may ask for your password."
fi
echo "Updating the package lists (apt-get update)..."
$sudo apt-get update -qq
# apt-get's own lines (-q: without its progress bars) say which package it fetches, unpacks and
# sets up.
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
if [ ${#vm_missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
    "${vm_missing[@]}"
fi
