#!/usr/bin/env bash
# Installs the Debian packages VOST needs, if any is missing:
#   scripts/install-deps.sh run    what building and running the program needs (the default)
#   scripts/install-deps.sh test   that, and what building and running every test needs
# As root it runs apt-get, as another user sudo apt-get; where there is no sudo it stops and
# prints the line to run as root.
set -euo pipefail

run_packages=(cmake g++ make pkg-config liballegro4-dev zlib1g-dev libpng-dev opense-basic)
test_packages=(googletest libgtest-dev nlohmann-json3-dev xvfb xdotool python3 clang libclang-rt-14-dev)

case "${1:-run}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  asroot=()
elif command -v sudo >/dev/null; then
  asroot=(sudo)
else
  echo "VOST needs packages that are not installed, and there is no sudo to install them." >&2
  echo "Run this as root, then run this command again:" >&2
  echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${asroot[@]}" apt-get update -q
"${asroot[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
