#!/usr/bin/env bash
# Runs each GoogleTest program given with VOST_TESTDATA naming an empty folder, as in a checkout
# cloned on its own: the tests that read the shared test data must be reported skipped, each with
# one line naming the folder it needs, and no test may fail.
set -euo pipefail
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT

for program in "$@"; do
  name=$(basename "$program")
  output=$(VOST_TESTDATA="$empty" "$program" 2>&1) || {
    echo "$output" | grep -E '^\[  FAILED  \]|Failure' | head -20
    echo "$name: tests failed without the test data"
    exit 1
  }
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' <<<"$output")
  named=$(grep -c "^needs the test data folder $empty/" <<<"$output" || true)
  echo "$name: ${skipped:-0} skipped, $named naming the folder they need"
  [ "${skipped:-0}" -gt 0 ] && [ "$named" -eq "$skipped" ] || {
    echo "$name: every test of the data must be skipped with its line, and only they"
    exit 1
  }
done
