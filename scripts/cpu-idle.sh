#!/usr/bin/env bash
# The share of a processor core VOST takes at the BASIC prompt, with Video > "Save power" off and
# then on: build/vost (or the program named first) runs under an X server of its own (Xvfb) for
# ten seconds each way, and its user and system time over them is read from /proc. Sound is off.
#   scripts/cpu-idle.sh [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath -m "${1:-build/vost}")"
[ -x "$program" ] || { echo "No program at $program: build it first (scripts/build.sh)" >&2; exit 1; }
seconds=10
settle=3 # seconds for the ROM to reach its prompt before the count starts

work="$(mktemp -d)"
xvfb=""
vost=""
cleanup() {
    [ -n "$vost" ] && kill "$vost" 2>/dev/null && wait "$vost" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The ROMs as scripts/setup-run.sh finds them: the checkout's own, or OpenSE BASIC.
opense=/usr/share/spectrum-roms
if [ -f 48.rom ]; then cp 48.rom "$work/"; else cp "$opense/opense.rom" "$work/48.rom"; fi
if [ -f 128.rom ]; then cp 128.rom "$work/"; else cat "$opense/opense-stub.rom" "$opense/opense.rom" > "$work/128.rom"; fi
# No sound card, so that the host's sound plays no part.
mkdir "$work/home"
echo 'pcm.!default { type hw card 99 }' > "$work/home/.asoundrc"

# Xvfb writes the display number it took into the file once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display="$(head -n1 "$work/display")"
export DISPLAY=":$display" HOME="$work/home"

# The 16 bytes of "vost.cfg": the 128K model, sound off, the small window, the other settings at
# their defaults, and save power (0 or 1) last.
config() {
    printf '%b' "\x01\x00\x00\x00\x00\x01\x01\x00\x00\x01\x00\x01\x01\x00\x00\x0$1" > "$work/vost.cfg"
}

# Processor time of the process so far, in clock ticks: user plus system.
cputicks() {
    local fields
    read -ra fields < <(sed 's/.*) //' "/proc/$1/stat")
    echo $((fields[11] + fields[12]))
}

# Runs the program with save power 0 or 1 and sets share: the percentage of a core, to a tenth.
measure() {
    config "$1"
    (cd "$work" && exec "$program" >/dev/null 2>&1) &
    vost=$!
    sleep "$settle"
    local before start after end
    before=$(cputicks "$vost")
    start=$(date +%s%N)
    sleep "$seconds"
    after=$(cputicks "$vost")
    end=$(date +%s%N)
    kill "$vost"
    wait "$vost" || true
    vost=""
    local hz
    hz=$(getconf CLK_TCK)
    # Tenths of a percent, in whole numbers: ticks / hz seconds of the processor over the wall time.
    local tenths=$(( (after - before) * 1000 * 1000000000 / hz / (end - start) ))
    share="$((tenths / 10)).$((tenths % 10))"
}

measure 0
echo "Save power off: $share% of a core"
measure 1
echo "Save power on:  $share% of a core"
