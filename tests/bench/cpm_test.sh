#!/usr/bin/env bash
# The benchmark's CP/M workload on a small program of our own: BDOS 9 prints a string, BDOS 2 a
# character from a counted loop, then the program jumps to 0x0000 and the run ends.
set -euo pipefail
bench="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 0100 LD DE,0118 / LD C,9 / CALL 5 / LD B,3 / loop: PUSH BC / LD E,'*' / LD C,2 / CALL 5 /
# POP BC / DJNZ loop / JP 0 / 0118 "CPM OK$"
printf '\x11\x18\x01\x0e\x09\xcd\x05\x00\x06\x03\xc5\x1e\x2a\x0e\x02\xcd\x05\x00\xc1\x10\xf5\xc3\x00\x00CPM OK$' \
  > "$work/test.com"

output=$("$bench" --only cpm --cpm "$work/test.com")
echo "$output"
grep -q '^CPM OK\*\*\*$' <<<"$output"
grep -q '^RESULT workload=cpm instructions=[0-9]* ' <<<"$output"
