#!/usr/bin/env bash
# Installs what is missing, builds, prepares the working directory run/ and starts VOST there.
# ROMs: "48.rom" and "128.rom" placed in run/ (or beside this checkout's top folder) are used;
# where there are none, the free OpenSE BASIC ROM stands in for both models.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec scripts/setup-run.sh
