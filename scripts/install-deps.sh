#!/usr/bin/env bash
# Installs the Debian packages VOST needs, if any is missing:
#   scripts/install-deps.sh run    what building and running the program needs (the default)
#   scripts/install-deps.sh test   that, and what building and running every test needs
# As root it runs apt-get, as another user sudo apt-get; where there is no sudo it stops and
# prints the line to run as root and the command to run after it.
set -euo pipefail

run_packages=(cmake g++ make pkg-config liballegro4-dev zlib1g-dev opense-basic)
test_packages=(googletest libgtest-dev nlohmann-json3-dev xvfb xdotool python3 clang libclang-rt-14-dev)

# The command that asked for the packages, to be run again once they are installed.
case "${1:-run}" in
  run) packages=("${run_packages[@]}"); again=scripts/run.sh ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}"); again=scripts/test.sh ;;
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
  # The update first: a fresh machine's package lists are empty or old.
  echo "VOST needs packages that are not installed, and there is no sudo to install them. Run, in order:" >&2
  echo "  as root:  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  echo "  then:     $again" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${asroot[@]}" apt-get update -q
"${asroot[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
