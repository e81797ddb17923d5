#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, runs each on its corpus (the
# regression inputs in tests/fuzz/corpus/<target>/ and the real files of the shared test data,
# beside the checkout or where VOST_TESTDATA says; without it a target starts from its own
# inputs alone, and says so), then fuzzes each for a bounded time with its format's words
# (tests/fuzz/dict/). Any crash fails the run. Outside CI the new inputs a run found
# are merged, minimized, into tests/fuzz/corpus/<target>/, so that a long run leaves the next one a
# better start; in CI (CI set) the checkout stays as it is.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVOST_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
testdata="${VOST_TESTDATA:-$(cd .. && pwd)/shared/testdata}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd tests/fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//'))
scripts/quietbuild.sh build-fuzz -j"$(nproc)" --target "${targets[@]}"

# The longest input worth trying: a 128K snapshot, a page of program, a few kilobytes of tape
# (each TAP byte is hundreds of samples, each block seconds of them: the converter gets a few
# dozen blocks), the deck's readers alone a few blocks of each kind, a settings file, a few
# dozen monitor commands, some thousands of MIC edges (each a few hundred samples of a direct
# recording) and more.
maxlen() {
  case "$1" in
    cpu_fuzz) echo 4096 ;;
    tap2wav_fuzz) echo 128 ;;
    tape_fuzz) echo 65536 ;;
    tapedeck_fuzz) echo 65536 ;;
    recorder_fuzz) echo 16384 ;;
    config_fuzz) echo 16 ;;
    monitor_fuzz) echo 1024 ;;
    tapedeck_parse_fuzz) echo 16384 ;;
    *) echo 200000 ;;
  esac
}

# Real files that a target starts from, beside its own corpus. Without the test data a target
# that has some says so (scripts/test.sh counts these lines) and starts from its own inputs.
seeds() {
  local pattern
  case "$1" in
    sna_fuzz) pattern=(-iname '*.sna') ;;
    sna_parse_fuzz) pattern=(-iname '*.sna') ;;
    z80_fuzz | z80_parse_fuzz) pattern=(-iname '*.z80') ;;
    tap2wav_fuzz) pattern=(-iname '*.tap') ;;
    tape_fuzz) pattern=(-iname '*.wav' -size -2M) ;;
    tapedeck_fuzz | tapedeck_parse_fuzz) pattern=(\( -iname '*.tap' -o -iname '*.tzx' -o -iname '*.wav' \) -size -2M) ;;
    *) return 0 ;;
  esac
  if [ -d "$testdata/software" ]; then
    find "$testdata/software" "${pattern[@]}"
  else
    echo "== $1: needs the test data folder $testdata/software for its real seeds" >&2
  fi
}

# The format's magic words and block ids: tests/fuzz/dict/<format>.dict, one for a parse target and
# the target that runs the same files.
dictionary() {
  local format="${1%_fuzz}"
  echo "tests/fuzz/dict/${format%_parse}.dict"
}

# Outside CI, keeps the inputs a run found that reach code its corpus folder does not, minimized
# by libFuzzer's merge. CI must leave the checkout as it found it.
keepnewinputs() {
  local target="$1" work="$2"
  [ -z "${CI:-}" ] || return 0
  # By its full path: a target may change its working folder.
  local folder="$PWD/tests/fuzz/corpus/$target"
  mkdir -p "$folder"
  TMPDIR="$work/tmp" build-fuzz/fuzz/"$target" -merge=1 -timeout=60 -max_len="$(maxlen "$target")" \
    "$folder" "$work/corpus" >/dev/null 2>>"$work/log"
  echo "== $target: corpus folder now holds $(ls "$folder" | wc -l) inputs"
}

# Fuzzes one target in a work folder of its own.
fuzztarget() {
  local target="$1" work file
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/seeds" "$work/tmp"
  # A parse target starts from its own corpus and from that of the target that runs its reader's
  # files in the machine.
  for folder in "tests/fuzz/corpus/$target" "tests/fuzz/corpus/${target/_parse_fuzz/_fuzz}"; do
    [ -d "$folder" ] && cp -r "$folder/." "$work/seeds/"
  done
  for file in $(seeds "$target"); do cp "$file" "$work/seeds/"; done
  echo "== $target: corpus of $(ls "$work/seeds" | wc -l) inputs, then ${seconds}s of fuzzing"
  # The emulated machine prints its border changes; only libFuzzer's own report matters here.
  # An input that takes this long is a fault too: no reader may hang on what a file holds.
  # The files a target writes go into the work folder, removed when the target passes: libFuzzer
  # can end a run without the exit handlers that would remove them. An input that fails is kept
  # there too, never in the checkout.
  TMPDIR="$work/tmp" build-fuzz/fuzz/"$target" -runs=0 -timeout=60 -artifact_prefix="$work/" "$work/seeds" \
    >/dev/null 2>"$work/log" || { cat "$work/log"; echo "$target failed; the input is in $work"; return 1; }
  TMPDIR="$work/tmp" build-fuzz/fuzz/"$target" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -timeout=60 \
    -max_len="$(maxlen "$target")" -dict="$(dictionary "$target")" -artifact_prefix="$work/" >/dev/null 2>"$work/log" || {
    tail -50 "$work/log"
    echo "$target crashed; the input is in $work"
    return 1
  }
  grep -E '^Done|^#[0-9]+ *DONE' "$work/log" | tail -1
  keepnewinputs "$target" "$work"
  rm -rf "$work"
}

# The targets run as many at a time as there are processors, each fuzzing on a processor of its
# own for its whole time. Each one's report is printed whole as it ends, not mixed with another's.
# After a failure no further target starts; those running finish, and the run fails.
# Run in a subshell of its own, whose exit prints the report however the target ended.
fuzzreported() {
  local report
  report=$(mktemp)
  trap "cat '$report'; rm -f '$report'" EXIT
  fuzztarget "$1" >"$report" 2>&1
}

running=0
failed=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  [ "$failed" -eq 0 ] || break
  (fuzzreported "$target") &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
