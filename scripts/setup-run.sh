#!/usr/bin/env bash
# Prepares the working directory run/ and starts build/vost there (build it first).
# ROMs: "48.rom" and "128.rom" placed in run/ (or in this checkout's top folder) are used; where
# there are none, the free OpenSE BASIC ROM (Debian's opense-basic) stands in for both models.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p run
opense=/usr/share/spectrum-roms
[ -f run/48.rom ] || { [ -f 48.rom ] && cp 48.rom run/; } || cp "$opense/opense.rom" run/48.rom
[ -f run/128.rom ] || { [ -f 128.rom ] && cp 128.rom run/; } ||
  cat "$opense/opense-stub.rom" "$opense/opense.rom" > run/128.rom
cd run
exec ../build/vost
