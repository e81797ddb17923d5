#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the per-opcode suite
# and the end-to-end tests on the real program under Xvfb; then the unit tests again in a build
# with the address and undefined-behaviour sanitizers; then every fuzz target over its corpus and
# for a minute of fuzzing. The tests run two at a time, as many as the test machine has
# processors, and the fuzz targets one to a processor.
# The shared test data sits beside the checkout (../shared/testdata) or where VOST_TESTDATA says;
# the tests that need it are skipped without it, and the last line counts them. With CI set in
# the environment a skip for want of it fails the run: CI must never pass by skipping.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

# Every test skipped for want of the data printed this phrase once, in the test logs or the
# fuzzing output.
wanting="needs the test data folder"
fuzzlog=$(mktemp)
testlogs=(build/Testing/Temporary/LastTest.log build-sanitize/Testing/Temporary/LastTest.log)
rm -f "${testlogs[@]}"

countskipped() {
  local status=$? count=0 file
  for file in "${testlogs[@]}" "$fuzzlog"; do
    [ -f "$file" ] && count=$((count + $(grep -c "$wanting" "$file" || true)))
  done
  rm -f "$fuzzlog"
  echo "Skipped for want of test data: $count"
  if [ -n "${CI:-}" ] && [ "$count" -gt 0 ]; then
    echo "CI must have the test data: a skip there would hide what it tests"
    exit 1
  fi
  exit "$status"
}
trap countskipped EXIT

scripts/build.sh build -DBUILD_TESTING=ON
(cd build && ctest -j2 --output-on-failure --timeout 900)

scripts/build.sh build-sanitize -DVOST_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON
(cd build-sanitize && ctest -j2 --output-on-failure --timeout 1800 -LE e2e)

scripts/fuzz.sh 60 2>&1 | tee "$fuzzlog"
