"""The 128K model's sound chip end to end: a program of the test's own, loaded as a snapshot,
sets channel A to a note through the chip's ports, and the note is heard with its pitch
through the real ALSA driver; the Sound menu switches the chip and "vost.cfg" keeps it.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import MODEL_128K, Vost, saved_config  # noqa: E402
from running_test import heard_note  # noqa: E402
from menu_test import Menu  # noqa: E402

CHIP_CLOCK = 1773400
TONE_PERIOD = 252   # channel A: 1773400 / 16 / 252 = 439.8 Hz

# At 0x8000, interrupts off: waits for ENTER, writes the chip's registers from the table, holds
# the note for some 2 s, silences channel A and turns the border magenta (3) to say so.
PROGRAM = bytes([
    0xF3,                    # 8000 DI
    0x31, 0xF0, 0xBF,        # 8001 LD SP,BFF0
    0x3E, 0xBF,              # 8004 wait: LD A,BF
    0xDB, 0xFE,              # 8006 IN A,(FE)       the half-row of ENTER
    0x1F,                    # 8008 RRA
    0x38, 0xF9,              # 8009 JR C,wait
    0x21, 0x40, 0x80,        # 800B LD HL,table
    0x7E,                    # 800E next: LD A,(HL)
    0xFE, 0xFF,              # 800F CP FF
    0x28, 0x0E,              # 8011 JR Z,play
    0x01, 0xFD, 0xFF,        # 8013 LD BC,FFFD
    0xED, 0x79,              # 8016 OUT (C),A       select the register
    0x23,                    # 8018 INC HL
    0x7E,                    # 8019 LD A,(HL)
    0x06, 0xBF,              # 801A LD B,BF
    0xED, 0x79,              # 801C OUT (C),A       write it
    0x23,                    # 801E INC HL
    0x18, 0xED,              # 801F JR next
    0x16, 0x04,              # 8021 play: LD D,4
    0x01, 0x00, 0x00,        # 8023 outer: LD BC,0
    0x0B,                    # 8026 inner: DEC BC
    0x78,                    # 8027 LD A,B
    0xB1,                    # 8028 OR C
    0x20, 0xFB,              # 8029 JR NZ,inner
    0x15,                    # 802B DEC D
    0x20, 0xF5,              # 802C JR NZ,outer
    0x01, 0xFD, 0xFF,        # 802E LD BC,FFFD
    0x3E, 0x08,              # 8031 LD A,8
    0xED, 0x79,              # 8033 OUT (C),A
    0x06, 0xBF,              # 8035 LD B,BF
    0xAF,                    # 8037 XOR A
    0xED, 0x79,              # 8038 OUT (C),A       channel A silent
    0x3E, 0x03,              # 803A LD A,3
    0xD3, 0xFE,              # 803C OUT (FE),A      border magenta
    0x18, 0xFE,              # 803E JR 803E
    # 8040 table: register, value; FF ends it
    0, TONE_PERIOD, 1, 0,    # channel A's period
    7, 0x3E,                 # the mixer: tone A only
    8, 15,                   # channel A at the loudest
    0xFF,
])


def snapshot_128k(program):
    """A Z80 file of the 128K model (54-byte additional header, eight raw pages) that runs the
    program at 0x8000 (bank 2) with ROM 1 and bank 0 paged in."""
    header = bytearray(32 + 54)
    header[8:10] = (0xBFF0).to_bytes(2, "little")   # SP
    header[29] = 1                                  # IM 1
    header[30:32] = (54).to_bytes(2, "little")
    header[32:34] = (0x8000).to_bytes(2, "little")  # PC
    header[34] = 4                                  # 128K
    header[35] = 0x10                               # ROM 1, bank 0 at 0xC000
    blocks = bytearray()
    for bank in range(8):
        data = bytearray(0x4000)
        if bank == 2:
            data[:len(program)] = program
        blocks += b"\xff\xff" + bytes([bank + 3]) + data
    return bytes(header + blocks)


class SoundChip(unittest.TestCase):
    def test_note_set_through_the_ports_is_heard_with_its_pitch(self):
        def prepare(vost):
            vost.wait_for_text("Nine Tiles")
            vost._write("tone.z80", snapshot_128k(PROGRAM))
            Menu(vost).load("tone.z80")
            vost.wait_for_output("Mode 4 1")

        def play(vost):
            vost.press("Return", lambda: "Border now 3" in vost.stdout().splitlines(),
                       what="the program to read Enter")
        result, frequency, span, played = heard_note([MODEL_128K, 1, 0, 1], prepare, play)
        self.assertNotIn("Sound is unavailable", result.stderr)
        expected = CHIP_CLOCK / 16 / TONE_PERIOD
        self.assertAlmostEqual(frequency, expected, delta=expected * 0.02)
        # Some 2 s (the program's delay loop), however a stall of the host cut into it.
        self.assertGreater(span, 1.5)
        self.assertLess(played, 2.5)

    def test_sound_menu_switches_the_chip_and_vost_cfg_keeps_it(self):
        with Vost(config=[MODEL_128K, 0, 0]) as vost:
            vost.wait_for_text("Nine Tiles")
            menu = Menu(vost)
            self.assertEqual(menu.choose("Sound", "Sound chip"), [])
            self.assertEqual(menu.choose("Sound", "Sound chip"), ["Sound chip"])
            self.assertEqual(menu.choose("Sound", "Sound chip"), [])
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.config, saved_config(MODEL_128K, 0, 0, (1, 0, 1, 1)))


if __name__ == "__main__":
    unittest.main()
