"""Hardware > "Exact machine" end to end: the switch restarts the machine and "vost.cfg" keeps it;
BCD sums through DAA give the real Z80's answer with it on and the documented machine's with it
off; a block-instruction test made on real hardware shows every row green with it on; and a tone
made of the speaker toggled several times inside each line is heard at its pitch with it on; and a
48K demo for a sound-chip interface runs with its music, its level meters moving.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import Vost, MODEL_48K, SCREEN_TIMEOUT, opense_roms, saved_config, testdata  # noqa: E402
from menu_test import Menu, software  # noqa: E402
from tape_test import PRINT, basic_line, code_tap, header, small_integer, tap_block  # noqa: E402
from running_test import PacedCapture, note_heard, tempfile_fifo  # noqa: E402
from tapedeck_test import DEMOS, HIGH, LOAD_TIMEOUT, placed  # noqa: E402

LET, PEEK, USR, REM, GO_TO = 0xF1, 0xBE, 0xC0, 0xEA, 0xEC
PROG = 23635  # the system variable that holds the address of the BASIC program


def config(exact, kempston=0, mode=0):
    """A 48K machine, silent, in the low window (or the video mode given), with fast loading and
    auto-play."""
    return saved_config(MODEL_48K, 0, mode, (0, kempston, 1, 1), (exact, 0, 1, 0, 1))


# Two BCD sums whose DAA reads a half carry that the two machines form differently. The code sits
# in the REM of line 10, 5 bytes into the program; USR returns BC, the sum's byte.
DAA_CODE = bytes([
    0x3E, 0x20,  # LD A,20h
    0xD6, 0x09,  # SUB 09h: the real chip borrows from bit 4 (H set), the documented one sees no
                 #          half borrow since bit 3 of A was clear and bit 3 of 17h is too
    0x27,        # DAA: 20 - 09 = 11 in BCD with H, 17h without
    0x4F, 0x06, 0x00, 0xC9,  # LD C,A; LD B,0; RET
    0x3E, 0x08,  # LD A,08h
    0x37,        # SCF
    0xCE, 0x07,  # ADC A,07h: the real chip counts the carry into H (8 + 7 + 1 carries out of bit
                 #            3), the documented one leaves it out (8 + 7 does not)
    0x27,        # DAA: 08 + 07 + 1 = 16 in BCD with H, 10h without
    0x4F, 0x06, 0x00, 0xC9,  # LD C,A; LD B,0; RET
])
SUB_ENTRY, ADC_ENTRY = 5, 5 + 9

# What "DAA a b" prints: each sum's byte in decimal.
REAL_ANSWER = "DAA %d %d" % (0x11, 0x16)
DOCUMENTED_ANSWER = "DAA %d %d" % (0x17, 0x10)


def usr_at(offset):
    """USR (p+offset), p being the program's start."""
    return bytes([USR]) + b"(p+" + small_integer(offset) + b")"


def daa_tape():
    """10 REM code
    20 LET p=PEEK 23635+256*PEEK 23636: PRINT "DAA ";USR (p+5);" ";USR (p+14)
    30 GO TO 30
    saved to start at line 20. The program goes on running, so that an ENTER still held from
    LOAD "" (a fast load can end before it is let go) meets no editor to list the program."""
    line20 = (bytes([LET]) + b"p=" + bytes([PEEK]) + small_integer(PROG) + b"+" + small_integer(256) + b"*" +
              bytes([PEEK]) + small_integer(PROG + 1) + b":" + bytes([PRINT]) + b'"DAA ";' + usr_at(SUB_ENTRY) +
              b';" ";' + usr_at(ADC_ENTRY))
    program = (basic_line(10, bytes([REM]) + DAA_CODE) + basic_line(20, line20) +
               basic_line(30, bytes([GO_TO]) + small_integer(30)))
    return header(0, "daa", len(program), 20, len(program)) + tap_block(0xFF, program)


def load_and_read_answer(vost):
    """LOAD "" of the tape in the deck, then the line the program prints, read once the screen
    has settled with both sums on it."""
    vost.type_line('load ""')
    seen = []

    def answer():
        seen[:] = vost.settled_text()
        return next((line.strip() for line in seen if re.fullmatch(r"DAA \d+ \d+ *", line)), None)
    try:
        return vost.wait_until("the BCD sums", answer, LOAD_TIMEOUT)
    except AssertionError as error:
        raise vost.failure(error, seen) from None


class Switch(unittest.TestCase):
    def test_switch_restarts_the_machine_and_vost_cfg_keeps_it(self):
        name = "images.sna"
        with placed({name: software("aydemos-monster-1990/aydemos-images1.sna")}, config=config(1),
                    args=[name]) as vost:
            menu = Menu(vost)
            vost.wait_for_text("Nine Tiles", present=False)  # the demo runs
            self.assertEqual(menu.choose("Hardware", "Exact machine"), ["Spectrum 48k", "Exact machine"])
            vost.wait_for_text("Nine Tiles")
            vost.type_line("print 6*7")
            vost.wait_for_text("42")
            self.assertEqual(menu.choose("Hardware", "Exact machine"), ["Spectrum 48k"])
            vost.wait_for_text("42", present=False)
            vost.wait_for_text("Nine Tiles")
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.config, config(1))


class DaaAnswers(unittest.TestCase):
    def test_each_machine_gives_its_own_bcd_sums(self):
        # The double-size window shows the whole menu bar, Tape included.
        with placed({"daa.tap": daa_tape()}, config=config(0, mode=HIGH), args=["daa.tap"]) as vost:
            menu = Menu(vost)
            vost.wait_for_text("Nine Tiles")
            documented = load_and_read_answer(vost)
            menu.choose("Hardware", "Exact machine")
            vost.wait_for_text("Nine Tiles")
            menu.choose("Tape", "Rewind")
            real = load_and_read_answer(vost)
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((documented, real), (DOCUMENTED_ANSWER, REAL_ANSWER))


# ---- The block-instruction test ----

# Its table: a row for each block instruction (and for the second and third passes of the I/O
# ones) on screen lines 4 to 18, each with four results in two cells each, on green paper where
# the flags are the real chip's and on red where not. Line 20 then logs H against B for the I/O
# instructions, its cells red where the two disagree.
TABLE_ROWS = range(4, 19)
RESULT_COLUMNS = (11, 17, 23, 29)
LOG_ROW = 20


def colour_kind(rgb):
    red, green, blue = rgb
    if red > 2 * green + 40 and red > 2 * blue + 40:
        return "red"
    if green > 2 * red + 40 and green > 2 * blue + 40:
        return "green"
    return None


def cell_kinds(width, rgb, row, column):
    """The red and green of the 8 by 8 pixels of a character cell (in the low window)."""
    kinds = set()
    for y in range(8 * row, 8 * row + 8):
        for x in range(8 * column, 8 * column + 8):
            at = 3 * (y * width + x)
            kinds.add(colour_kind(rgb[at:at + 3]))
    return kinds - {None}


def table_failures(vost):
    """The rows of the table (by their text) that show a result not green, and the log line when
    it shows red; empty when every row is green."""
    width, _, rgb = vost.screenshot()
    text = vost.window_text()
    failed = []
    for row in TABLE_ROWS:
        results = [cell_kinds(width, rgb, row, column + half) for column in RESULT_COLUMNS for half in (0, 1)]
        if any(kinds != {"green"} for kinds in results):
            failed.append(text[row].rstrip())
    if any("red" in cell_kinds(width, rgb, LOG_ROW, column) for column in range(32)):
        failed.append("log: " + text[LOG_ROW].rstrip())
    return failed


class BlockInstructions(unittest.TestCase):
    def test_every_row_green(self):
        tap = testdata("software", "zxnext-tests-zx48", "z80bltst.tap")
        with open(tap, "rb") as f:
            name, data = "z80bltst.tap", f.read()
        # The program reads the Kempston joystick's port and wants its bit 7 low.
        with placed({name: data}, config=config(1, kempston=1), args=[name]) as vost:
            vost.wait_for_text("Nine Tiles")
            vost.type_line('load ""')
            vost.wait_for_text("HF vs B", LOAD_TIMEOUT)
            # The log line fills in over some seconds; the table is complete before it starts.
            failures = []

            def all_green():
                failures[:] = table_failures(vost)
                return not failures
            try:
                vost.wait_until("every row green", all_green, SCREEN_TIMEOUT)
            except AssertionError:
                raise self.failureException("rows not green:\n" + "\n".join(failures)) from None
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)


# ---- A tone made inside the lines ----

# The code of the tone, at 32768. It toggles the speaker's EAR bit every few dozen T-states, as
# 1-bit music engines do, in cycles of 86 T-states: in one half of the tone's period EAR is high
# for 55 of them, in the other for 15 of them. Only the speaker's average over each sample's time
# holds the tone: the level at a line's start falls on any part of a cycle, which is noise (the
# documented machine, which samples there, hears a pitch some eight times too high).
CARRIER_CYCLE = 86      # LD A,10h; OUT (FEh),A; NOPs; XOR A; OUT (FEh),A; NOPs; DJNZ: 46 + 4 a NOP
CYCLES_A_HALF = 40
TONE_PERIODS = 760      # a second and a half
TONE_PERIOD = 2 * (7 + CYCLES_A_HALF * CARRIER_CYCLE - 5) + 26  # each half's LD B and last DJNZ; the count
EMULATED_CLOCK = 69888 * 50  # the 48K's frames, at 50 a second
TONE_FREQUENCY = EMULATED_CLOCK / TONE_PERIOD  # 505.7 Hz
TONE_ADDRESS = 32768


def carrier(high_nops, low_nops):
    """B cycles of EAR high, then low: LD A,10h; OUT (FEh),A; NOPs; XOR A; OUT (FEh),A; NOPs; DJNZ."""
    body = [0x3E, 0x10, 0xD3, 0xFE] + [0x00] * high_nops + [0xAF, 0xD3, 0xFE] + [0x00] * low_nops
    return [0x06, CYCLES_A_HALF] + body + [0x10, -(len(body) + 2) & 0xFF]


def tone_code():
    """DI; LD DE,TONE_PERIODS; then a period (the loud half, the quiet half) while DEC DE leaves
    DE non-zero; EI; RET."""
    period = carrier(10, 0) + carrier(0, 10) + [0x1B, 0x7A, 0xB3]  # DEC DE; LD A,D; OR E
    code = [0xF3, 0x11, TONE_PERIODS & 0xFF, TONE_PERIODS >> 8] + period
    code += [0x20, -(len(period) + 2) & 0xFF, 0xFB, 0xC9]  # JR NZ to the period's start
    return bytes(code)


class WithinLineTone(unittest.TestCase):
    def test_tone_toggled_within_lines_is_heard_at_its_pitch(self):
        with tempfile_fifo() as fifo:
            capture = PacedCapture(fifo)
            asoundrc = 'pcm.!default { type file slave.pcm "null" file "%s" format "wav" }\n' % fifo
            sound_on = saved_config(MODEL_48K, 1, 0, (0, 0, 1, 1), (1, 0, 1, 0, 1))
            with placed({"tone.tap": code_tap(TONE_ADDRESS, tone_code())}, config=sound_on,
                        asoundrc=asoundrc, args=["tone.tap"]) as vost:
                vost.wait_for_text("Nine Tiles")
                vost.type_line('load ""code')
                vost.wait_for_text("OK, 0:1", LOAD_TIMEOUT)
                command = "randomize usr %d" % TONE_ADDRESS
                vost.type_line(command, enter=False)
                capture.pace()
                vost.enter(command)
                vost.wait_until("the tone to pass through the mixer", capture.tone_ended)
                capture.drain()
                result = vost.stop()
            samples, rate = capture.finish()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("Sound is unavailable", result.stderr)
        _, _, frequency, played = note_heard(samples, rate)
        self.assertAlmostEqual(frequency, TONE_FREQUENCY, delta=TONE_FREQUENCY * 0.06)
        self.assertGreater(played, 1.0)


# ---- A 48K demo for a sound-chip interface ----

AY_DEMO_SECONDS = 3          # of its music captured
LOUD_SHARE = 0.5             # of the capture's 1/50 s blocks in which something is playing
PICTURES_SEEN = 5            # different pictures of the meters while it plays
TUNE_BLOCKS = 10             # loud blocks that tell a tune from the step of the stream's start


def loud_blocks(samples, rate, bits):
    """For each 1/50 s block, whether its samples span more than 1/16 of the full range of samples
    of that many bits: music, not the steady level of silence."""
    block = max(rate // 50, 1)
    return [max(samples[start:start + block]) - min(samples[start:start + block]) > (1 << bits) // 16
            for start in range(0, len(samples) - block + 1, block)]


class AyDemoOn48K(unittest.TestCase):
    """The giga demo's Z80 file is a 48K snapshot whose flag says a sound chip is in use. Its level
    meters read the chip's volume registers back through 0xFFFD and fill a bar that long: on the
    exact 48K without a chip the port reads the idle bus, 0xFF, and the fill would wipe the demo.
    The flag fits the chip, though the setting is off. The demo waits for a key to choose a tune.

    The demo's key handler calls 0x0052, a RET in Sinclair's ROM, and the ROM the tests boot has
    other code there: the run's 48K ROM gets that one RET, which nothing else the demo runs uses."""

    def test_demo_plays_a_tune_with_moving_meters(self):
        with tempfile_fifo() as fifo:
            capture = PacedCapture(fifo)
            asoundrc = 'pcm.!default { type file slave.pcm "null" file "%s" format "wav" }\n' % fifo
            exact_chip_off = saved_config(MODEL_48K, 1, 0, (0, 0, 1, 1), (1, 0, 1, 0, 1))
            rom48 = bytearray(opense_roms()[0])
            rom48[0x0052] = 0xC9
            files = {"giga.z80": software(DEMOS + "aydemos-giga.z80"), "48.rom": bytes(rom48)}
            pictures = set()

            def captured():
                samples, rate = capture.samples(len(capture.data))
                return samples, rate, int.from_bytes(capture.header[34:36], "little")

            def tune_heard():
                return sum(loud_blocks(*captured())) >= TUNE_BLOCKS

            with placed(files, config=exact_chip_off, asoundrc=asoundrc, args=["giga.z80"]) as vost:
                vost.wait_for_output("Mode 0 0")
                capture.pace()
                vost.press("1", tune_heard, what="the demo's first tune")
                started = len(captured()[0])

                def played_long_enough():
                    pictures.add(hash(vost.screenshot()[2]))
                    samples, rate, _ = captured()
                    return len(samples) - started >= AY_DEMO_SECONDS * rate and len(pictures) >= PICTURES_SEEN

                vost.wait_until("the tune to play and the meters to move", played_long_enough)
                capture.drain()
                result = vost.stop()
            samples, rate = capture.finish()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("Sound is unavailable", result.stderr)
        bits = int.from_bytes(capture.header[34:36], "little")
        loud = loud_blocks(samples[started:], rate, bits)
        self.assertGreater(sum(loud) / len(loud), LOUD_SHARE)
        # The file's flag fitted the chip, and the setting keeps it.
        self.assertEqual(result.config, saved_config(MODEL_48K, 1, 0, (1, 0, 1, 1), (1, 0, 1, 0, 1)))

if __name__ == "__main__":
    unittest.main()
