#!/usr/bin/env bash
# Runs `cmake --build` on a configured build folder (the folder first, then cmake's build options)
# and shows what it compiles and links, without the progress percentages, which jump about
# between targets; a build that finds everything up to date prints nothing. Compiler errors and
# warnings pass through in full, and the exit status is the build's.
set -euo pipefail
dir="$1"
shift
cmake --build "$dir" "$@" | sed -u -E \
  -e '/^\[ *[0-9]+%\] Built target /d' \
  -e '/^Consolidate compiler generated dependencies of target /d' \
  -e '/^Scanning dependencies of target /d' \
  -e 's/^\[ *[0-9]+%\] //'
