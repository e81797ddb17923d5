#!/usr/bin/env bash
# Builds VOST into build/ (or into the directory given first, with further CMake options after it).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
scripts/quietbuild.sh "$dir" -j"$(nproc)"
