#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing VOST need, if any is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  liballegro4-dev zlib1g-dev
  googletest libgtest-dev nlohmann-json3-dev
  opense-basic
  xvfb xdotool python3
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
