#!/usr/bin/env bash
# Installs what the program needs and is missing, builds the program and the TAP converter,
# prepares the working directory run/ and starts VOST there.
# ROMs: "48.rom" and "128.rom" placed in run/ (or beside this checkout's top folder) are used;
# where there are none, the free OpenSE BASIC ROM stands in for both models.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
# A fresh build leaves out the tests, whose tools only scripts/test.sh installs; a build that
# scripts/test.sh made keeps them.
configure=(-DCMAKE_BUILD_TYPE=Release)
[ -f build/CMakeCache.txt ] || configure+=(-DBUILD_TESTING=OFF)
cmake -S . -B build "${configure[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target vost tap2wav
exec scripts/setup-run.sh
