#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, runs each on its corpus (the
# regression inputs in tests/fuzz/corpus/<target>/ and the real files of the shared test data),
# then fuzzes each for a bounded time. Any crash fails the run.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVOST_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
testdata="$(cd .. && pwd)/shared/testdata"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd tests/fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//'))
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

# The longest input worth trying: a 128K snapshot, a page of program, a few kilobytes of tape
# (each TAP byte is hundreds of samples, each block seconds of them), a settings file and more.
maxlen() {
  case "$1" in
    cpu_fuzz) echo 4096 ;;
    tap2wav_fuzz) echo 2048 ;;
    tape_fuzz) echo 65536 ;;
    tapedeck_fuzz) echo 65536 ;;
    config_fuzz) echo 16 ;;
    *) echo 200000 ;;
  esac
}

# Real files that a target starts from, beside its own corpus.
seeds() {
  case "$1" in
    sna_fuzz) find "$testdata/software" -iname '*.sna' ;;
    z80_fuzz) find "$testdata/software" -iname '*.z80' ;;
    tap2wav_fuzz) find "$testdata/software" -iname '*.tap' ;;
    tape_fuzz) find "$testdata/software" -iname '*.wav' -size -2M ;;
    tapedeck_fuzz) find "$testdata/software" \( -iname '*.tap' -o -iname '*.tzx' -o -iname '*.wav' \) -size -2M ;;
  esac
}

for target in "${targets[@]}"; do
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/seeds"
  [ -d "tests/fuzz/corpus/$target" ] && cp -r "tests/fuzz/corpus/$target/." "$work/seeds/"
  for file in $(seeds "$target"); do cp "$file" "$work/seeds/"; done
  echo "== $target: corpus of $(ls "$work/seeds" | wc -l) inputs, then ${seconds}s of fuzzing"
  # The emulated machine prints its border changes; only libFuzzer's own report matters here.
  # An input that takes this long is a fault too: no reader may hang on what a file holds.
  build-fuzz/fuzz/"$target" -runs=0 -timeout=60 "$work/seeds" >/dev/null 2>"$work/log" ||
    { cat "$work/log"; exit 1; }
  build-fuzz/fuzz/"$target" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -timeout=60 \
    -max_len="$(maxlen "$target")" -artifact_prefix="$work/" >/dev/null 2>"$work/log" || {
    tail -50 "$work/log"
    echo "$target crashed; the input is in $work"
    exit 1
  }
  grep -E '^Done|^#[0-9]+ *DONE' "$work/log" | tail -1
  rm -rf "$work"
done
