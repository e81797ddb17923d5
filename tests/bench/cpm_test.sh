#!/usr/bin/env bash
# The benchmark's CP/M workload on a program of our own, on both machines: BDOS 9 prints a string
# and BDOS 2 a character from a counted loop; then a CRC-16 of the program's own page, taken a
# thousand times over (some fourteen million instructions, across hundreds of frames), is printed in
# hex, and the program jumps to 0x0000 and the run ends. The CRC shows that registers and memory
# carry over from frame to frame and across the trapped calls; its value is worked out here,
# apart from the machine.
set -euo pipefail
bench="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import sys

PASSES = 1000
ORIGIN = 0x100

# The program: bytes, label definitions (a string) and references to labels, as a word
# ("w", label) or as the displacement of a relative jump ("e", label).
program = [
    0x11, ("w", "banner"),      # LD DE,banner
    0x0E, 0x09,                 # LD C,9
    0xCD, 0x05, 0x00,           # CALL 5
    0x06, 0x03,                 # LD B,3
    "stars",
    0xC5,                       # PUSH BC
    0x1E, ord("*"),             # LD E,'*'
    0x0E, 0x02,                 # LD C,2
    0xCD, 0x05, 0x00,           # CALL 5
    0xC1,                       # POP BC
    0x10, ("e", "stars"),       # DJNZ stars
    0xD9,                       # EXX
    0x01, PASSES & 0xFF, PASSES >> 8,  # LD BC,PASSES (the count of passes, in BC')
    0xD9,                       # EXX
    0x21, 0xFF, 0xFF,           # LD HL,FFFF: the CRC
    "pass",
    0x11, 0x00, 0x01,           # LD DE,0100
    "byte",
    0x1A,                       # LD A,(DE)
    0xAC,                       # XOR H
    0x67,                       # LD H,A
    0x06, 0x08,                 # LD B,8
    "bit",
    0x29,                       # ADD HL,HL
    0x30, ("e", "next"),        # JR NC,next
    0x7C, 0xEE, 0x10, 0x67,     # LD A,H; XOR 10; LD H,A
    0x7D, 0xEE, 0x21, 0x6F,     # LD A,L; XOR 21; LD L,A
    "next",
    0x10, ("e", "bit"),         # DJNZ bit
    0x1C,                       # INC E
    0x20, ("e", "byte"),        # JR NZ,byte
    0xD9, 0x0B, 0x78, 0xB1, 0xD9,  # EXX; DEC BC; LD A,B; OR C; EXX
    0x20, ("e", "pass"),        # JR NZ,pass
    0xE5,                       # PUSH HL
    0x11, ("w", "crctext"),     # LD DE,crctext
    0x0E, 0x09,                 # LD C,9
    0xCD, 0x05, 0x00,           # CALL 5
    0xE1,                       # POP HL
    0x7C,                       # LD A,H
    0xCD, ("w", "hexbyte"),     # CALL hexbyte
    0x7D,                       # LD A,L
    0xCD, ("w", "hexbyte"),     # CALL hexbyte
    0xC3, 0x00, 0x00,           # JP 0
    "hexbyte",
    0xE5, 0xF5,                 # PUSH HL; PUSH AF
    0x0F, 0x0F, 0x0F, 0x0F,     # RRCA x 4
    0xCD, ("w", "nibble"),      # CALL nibble
    0xF1,                       # POP AF
    0xCD, ("w", "nibble"),      # CALL nibble
    0xE1, 0xC9,                 # POP HL; RET
    "nibble",
    0xE6, 0x0F,                 # AND 0F
    0x21, ("w", "digits"),      # LD HL,digits
    0x85, 0x6F,                 # ADD A,L; LD L,A (the digits lie in one page)
    0x5E,                       # LD E,(HL)
    0x0E, 0x02,                 # LD C,2
    0xCD, 0x05, 0x00,           # CALL 5
    0xC9,                       # RET
    "banner", *b"CPM OK$",
    "crctext", *b"\r\nCRC $",
    "digits", *b"0123456789ABCDEF",
]


def assemble(items):
    labels, size = {}, 0
    for item in items:
        if isinstance(item, str):
            labels[item] = ORIGIN + size
        else:
            size += 2 if isinstance(item, tuple) and item[0] == "w" else 1
    out = bytearray()
    for item in items:
        if isinstance(item, str):
            continue
        if isinstance(item, int):
            out.append(item)
        elif item[0] == "w":
            out += labels[item[1]].to_bytes(2, "little")
        else:
            displacement = labels[item[1]] - (ORIGIN + len(out) + 1)
            assert -128 <= displacement < 128
            out.append(displacement & 0xFF)
    return bytes(out)


code = assemble(program)
page = code.ljust(256, b"\0")  # the bench clears the memory the file does not fill
assert len(code) <= 256

crc = 0xFFFF
for _ in range(PASSES):
    for value in page:
        crc ^= value << 8
        for _ in range(8):
            crc = (crc << 1) ^ (0x1021 if crc & 0x8000 else 0)
            crc &= 0xFFFF

work = sys.argv[1]
with open(work + "/test.com", "wb") as f:
    f.write(code)
with open(work + "/expected.txt", "w") as f:
    f.write("CPM OK***\nCRC %04X\n" % crc)
EOF

for machine in "" --exact; do
  output=$("$bench" --only cpm --cpm "$work/test.com" $machine)
  echo "$output"
  # The program's output (its two lines, the CR of its CR LF aside) comes before the bench's own.
  diff <(head -n 2 <<<"$output" | tr -d '\r') "$work/expected.txt" ||
    { echo "wrong output ${machine:-without --exact}"; exit 1; }
  grep -q '^RESULT workload=cpm instructions=[0-9]* ' <<<"$output"
done
