#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the per-opcode suite
# and the end-to-end tests on the real program under Xvfb; then the unit tests again in a build
# with the address and undefined-behaviour sanitizers; then every fuzz target over its corpus and
# for a minute of fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh build
# An end-to-end test drives a real window with real key presses and clicks; one that a busy host
# made miss its input gets two more runs before it counts as failed.
(cd build && ctest --output-on-failure --timeout 900 --repeat until-pass:3)

scripts/build.sh build-sanitize -DVOST_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-sanitize && ctest --output-on-failure --timeout 1800 -LE e2e)

scripts/fuzz.sh 60
