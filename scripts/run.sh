#!/usr/bin/env bash
# Installs what the program needs and is missing, builds the program and the TAP converter,
# prepares the working directory run/ and starts VOST there.
# ROMs: "48.rom" and "128.rom" placed in run/ (or beside this checkout's top folder) are used;
# where there are none, the free OpenSE BASIC ROM stands in for both models.
# VOST opens a window on an X display: without a graphical session everything is installed and
# built, and the run ends there with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
nodisplay=
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  nodisplay=1
  echo "No graphical session here (DISPLAY is not set): VOST will be installed and built, but cannot start here."
fi
scripts/install-deps.sh run
# A fresh build leaves out the tests, whose tools only scripts/test.sh installs; a build that
# scripts/test.sh made keeps them.
configure=(-DCMAKE_BUILD_TYPE=Release)
[ -f build/CMakeCache.txt ] || configure+=(-DBUILD_TESTING=OFF)
cmake -S . -B build "${configure[@]}" >/dev/null
scripts/quietbuild.sh build -j"$(nproc)" --target vost tap2wav
if [ -n "$nodisplay" ]; then
  echo "VOST is built (build/vost) but needs a graphical session to start: run scripts/run.sh in one." >&2
  exit 1
fi
exec scripts/setup-run.sh
