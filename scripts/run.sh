#!/usr/bin/env bash
# Installs what is missing, builds, prepares the working directory run/ and starts VOST there.
# ROMs: "48.rom" and "128.rom" placed in run/ (or beside this checkout's top folder) are used;
# where there are none, the free OpenSE BASIC ROM stands in for both models.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
mkdir -p run
opense=/usr/share/spectrum-roms
[ -f run/48.rom ] || { [ -f 48.rom ] && cp 48.rom run/; } || cp "$opense/opense.rom" run/48.rom
[ -f run/128.rom ] || { [ -f 128.rom ] && cp 128.rom run/; } ||
  cat "$opense/opense-stub.rom" "$opense/opense.rom" > run/128.rom
cd run
exec ../build/vost
