"""Tapes end to end: a program of the test's own saved as a TAP file, rendered by tap2wav into
"spyhunt2.wav", loaded into the real program with LOAD "" and F8, in both models; a CODE block
likewise; and a program started without a recording, which says nothing of it until F8 finds
nothing to play.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import REPO, Vost, MODEL_48K, MODEL_128K  # noqa: E402

# A tape of about ten seconds plays in emulated time; this leaves room for a slow host.
TAPE_TIMEOUT = 180

# What F8 says when there is neither a tape in the deck nor a recording.
NOTHING_TO_PLAY = ('No tape to play: insert one with Tape > "Insert tape" in the menu (F11) or name it on the '
                   'command line (vost game.tzx), or put a recording "spyhunt2.wav" in the working folder')


def tap2wav_binary():
    return os.environ.get("TAP2WAV", os.path.join(REPO, "build", "tap2wav"))


# ---- TAP files ----

def tap_block(flag, payload):
    """A TAP block: its length, the flag byte, the bytes and their XOR checksum."""
    checksum = flag
    for byte in payload:
        checksum ^= byte
    body = bytes([flag]) + bytes(payload) + bytes([checksum])
    return len(body).to_bytes(2, "little") + body


def header(kind, name, length, param1, param2):
    """A standard ROM header: type (0 program, 3 bytes), ten-character name, length, parameters."""
    fields = bytes([kind]) + name.ljust(10).encode("ascii")
    fields += length.to_bytes(2, "little") + param1.to_bytes(2, "little") + param2.to_bytes(2, "little")
    return tap_block(0x00, fields)


def small_integer(value):
    """A number in a BASIC line: its digits, then 0x0E and the five-byte integer form."""
    return str(value).encode("ascii") + bytes([0x0E, 0, 0, value & 0xFF, value >> 8, 0])


BORDER, PRINT = 0xE7, 0xF5


def basic_line(number, body):
    return number.to_bytes(2, "big") + (len(body) + 1).to_bytes(2, "little") + body + b"\r"


def program_tap(line, border, text):
    """A BASIC program that sets the border and prints a text, saved to start at its line:
    LINE BORDER border: PRINT "text"."""
    body = bytes([BORDER]) + small_integer(border) + b":" + bytes([PRINT]) + b'"' + text.encode("ascii") + b'"'
    program = basic_line(line, body)
    return header(0, "tapetest", len(program), line, len(program)) + tap_block(0xFF, program)


def code_tap(address, data):
    return header(3, "tapecode", len(data), address, 32768) + tap_block(0xFF, data)


def render(tap):
    """The WAV that tap2wav makes of a TAP file."""
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "in.tap"), os.path.join(folder, "out.wav")
        with open(source, "wb") as f:
            f.write(tap)
        subprocess.run([tap2wav_binary(), source, target], check=True)
        with open(target, "rb") as f:
            return f.read()


# ---- Runs ----

def vost_with_tape(model, recording):
    """A run of the model with the recording as "spyhunt2.wav" (enter it with `with`)."""
    vost = Vost(config=bytes([model, 0, 0]))
    vost._write("spyhunt2.wav", recording)
    return vost


def at_prompt(vost):
    """Waits for the start-up screen and gives the window the keyboard again: the program sets
    its video mode once more after the window first shows, and focus can be lost with it."""
    vost.wait_for_text("Nine Tiles")
    vost.xdotool("windowfocus", "--sync", vost.window)


def start_tape(vost, command):
    """Types the LOAD command and Enter at the prompt, then starts the tape with F8.
    OpenSE BASIC takes keywords letter by letter, as typed."""
    at_prompt(vost)
    vost.type_line(command)
    vost.hot_key("F8")


class LoadProgram(unittest.TestCase):
    def check_model(self, model):
        recording = render(program_tap(10, 3, "LOADED OK"))
        with vost_with_tape(model, recording) as vost:
            start_tape(vost, 'load ""')
            vost.wait_for_output("Border now 3", TAPE_TIMEOUT)
            vost.wait_for_text("LOADED OK")
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.model, model)
        self.assertIn("LOADED OK", "\n".join(result.screen_text()))
        self.assertNotIn("spyhunt2.wav", result.stdout)

    def test_48k(self):
        self.check_model(MODEL_48K)

    def test_128k(self):
        self.check_model(MODEL_128K)


class LoadCode(unittest.TestCase):
    ADDRESS = 40000  # in slot 2, which "ram.dmp" holds at the same offset in both models

    def check_model(self, model):
        data = bytes((7 * i + 3) & 0xFF for i in range(300))
        with vost_with_tape(model, render(code_tap(self.ADDRESS, data))) as vost:
            start_tape(vost, 'load "" code')
            vost.wait_for_text("Code: tapecode", TAPE_TIMEOUT)
            vost.wait_for_text("OK, 0:1", TAPE_TIMEOUT)
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.ram[self.ADDRESS:self.ADDRESS + len(data)], data)
        self.assertEqual(result.ram[self.ADDRESS - 1], 0)
        self.assertEqual(result.ram[self.ADDRESS + len(data)], 0)

    def test_48k(self):
        self.check_model(MODEL_48K)

    def test_128k(self):
        self.check_model(MODEL_128K)


class NoRecording(unittest.TestCase):
    def test_starts_silently_and_f8_says_once_how_to_get_a_tape(self):
        with Vost(config=bytes([MODEL_48K, 0, 0])) as vost:
            at_prompt(vost)
            self.assertNotIn("spyhunt2.wav", vost.stdout())
            vost.hot_key("F8")
            vost.wait_for_output(NOTHING_TO_PLAY)
            vost.type_line("print 6*7")
            vost.wait_for_text("42")
            vost.hot_key("F8")  # stops the tape that had nothing to play: nothing more to say
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.count("spyhunt2.wav"), 1, result.stdout)


if __name__ == "__main__":
    unittest.main()
