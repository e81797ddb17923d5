#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the per-opcode suite
# and the end-to-end tests on the real program under Xvfb; then the unit tests again in a build
# with the address and undefined-behaviour sanitizers; then every fuzz target over its corpus and
# for a minute of fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh build
(cd build && ctest --output-on-failure --timeout 900)

scripts/build.sh build-sanitize -DVOST_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-sanitize && ctest --output-on-failure --timeout 1800 -LE e2e)

scripts/fuzz.sh 60
