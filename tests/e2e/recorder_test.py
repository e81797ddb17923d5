"""The recorder end to end: SAVE "hello" in the real program gives "hello.tap" with its two
blocks and the title says so while it records; Tape > "Record..." into an existing TAP file
appends to it after the question, and "Stop recording" ends it, so that the next save starts a
file of its own; --record names a TZX file; and a write past the file size limit (as on a full
disk) leaves the file as it was, with a message.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import Vost, MODEL_48K, SCREEN_TIMEOUT, saved_config  # noqa: E402
from menu_test import Menu  # noqa: E402
from tape_test import at_prompt  # noqa: E402
import tapedeck_test  # noqa: E402  (as a module, so that its tests are not run again here)

# Seconds for a save, however loaded the host: the pilot tones run unpaced, the pause between
# the blocks at real speed.
SAVE_TIMEOUT = 120
HIGH = 1  # the double-size window, wide enough for the whole menu bar


def tap_blocks(data):
    """The blocks of a TAP file: each a length word, then that many bytes."""
    blocks, at = [], 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 2], "little")
        blocks.append(data[at + 2:at + 2 + length])
        at += 2 + length
    return blocks


def header_name(block):
    """The name in a ROM header block: flag 0, type, ten characters."""
    return block[2:12].decode().rstrip() if len(block) == 19 and block[0] == 0 else None


def rom_block(flag, data):
    checksum = flag
    for b in data:
        checksum ^= b
    return bytes([flag]) + bytes(data) + bytes([checksum])


def wait_for_file_line(vost, line, timeout=SCREEN_TIMEOUT):
    """Waits for an output line that names a file: the file selector gives its whole path, the
    command line the name as typed, so the line may have a folder before the file's name."""
    start, name, rest = re.match(r"(.* )(\S+\.t..)(.*)$", line).groups()

    def shown():
        return any(l.startswith(start) and l.endswith(rest) and l[len(start):len(l) - len(rest)].split("/")[-1] == name
                   for l in vost.stdout().splitlines())
    vost.wait_until("output line %r" % line, shown, timeout)


def save(vost, name, output):
    """SAVE "name" at the prompt, a key for the ROM's question, and the output line waited for."""
    vost.type_line('save "%s"' % name)
    vost.wait_for_text("Start tape")
    vost.press("Return", lambda: "Start tape" not in ''.join(vost.window_text()),
               what="the ROM to take the key")
    wait_for_file_line(vost, output, SAVE_TIMEOUT)


def tap_file(*blocks):
    return b''.join(len(block).to_bytes(2, "little") + block for block in blocks)


def placed(files, **kwargs):
    """A run with files in its folder before it starts (enter it with `with`)."""
    vost = Vost(**kwargs)
    for name, data in files.items():
        vost._write(name, data)
    return vost


def program(vost):
    at_prompt(vost)
    vost.type_line("10 print 6")


class Saving(unittest.TestCase):
    def read(self, vost, name):
        with open(os.path.join(vost.workdir, name), "rb") as f:
            return f.read()

    def test_save_gives_a_tap_named_after_the_program(self):
        with Vost(config=saved_config(MODEL_48K, 0, 0)) as vost:
            program(vost)
            save(vost, "hello", "Saved block 2 to hello.tap")
            vost.wait_until("the recording in the title", lambda: "Recording hello.tap" in vost.title())
            result = vost.stop()
            blocks = tap_blocks(self.read(vost, "hello.tap"))
        self.assertEqual(result.returncode, 0)
        self.assertIn("Recording hello.tap", result.stdout)
        self.assertEqual(len(blocks), 2)
        self.assertEqual(header_name(blocks[0]), "hello")
        self.assertEqual(blocks[1][0], 0xFF)
        self.assertEqual(len(blocks[1]), int.from_bytes(blocks[0][12:14], "little") + 2)

    def test_record_appends_to_an_existing_tap_until_stopped(self):
        before = tap_file(rom_block(0xFF, b"kept"))
        with placed({"old.tap": before}, config=saved_config(MODEL_48K, 0, HIGH)) as vost:
            program(vost)
            menu = Menu(vost)
            menu.choose("Tape", "Record...")
            menu.wait_for_dialog("the file selector")
            vost.xdotool("type", "--delay", "50", "old.tap")
            menu.answer("Return", "the question to show")
            menu.answer("Return", "the question to close")  # "Yes", the first button
            wait_for_file_line(vost, "Recording old.tap")
            save(vost, "two", "Saved block 3 to old.tap")
            self.assertEqual(menu.choose("Tape", "Stop recording"), ["Fast loading", "Auto-play", "Auto-record"])
            wait_for_file_line(vost, "Stopped recording old.tap")
            save(vost, "three", "Saved block 2 to three.tap")
            result = vost.stop()
            old, three = self.read(vost, "old.tap"), self.read(vost, "three.tap")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(old.startswith(before))
        blocks = tap_blocks(old)
        self.assertEqual(len(blocks), 3)
        self.assertEqual(header_name(blocks[1]), "two")
        self.assertEqual(header_name(tap_blocks(three)[0]), "three")

    def test_record_option_writes_a_tzx(self):
        with Vost(config=saved_config(MODEL_48K, 0, 0), args=["--record", "out.tzx"]) as vost:
            program(vost)
            save(vost, "hello", "Saved block 2 to out.tzx")
            result = vost.stop()
            data = self.read(vost, "out.tzx")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(data[:10], b"ZXTape!\x1a\x01\x14")
        # Two standard speed blocks: ID 0x10, the pause after it, the length, the bytes.
        at, pauses, names = 10, [], []
        while at < len(data):
            self.assertEqual(data[at], 0x10)
            pauses.append(int.from_bytes(data[at + 1:at + 3], "little"))
            length = int.from_bytes(data[at + 3:at + 5], "little")
            names.append(header_name(data[at + 5:at + 5 + length]))
            at += 5 + length
        self.assertEqual(names, ["hello", None])
        self.assertEqual(pauses[1], 1000)
        self.assertTrue(900 <= pauses[0] <= 1100, pauses)  # the ROM waits a second between the blocks

    def test_full_disk_leaves_the_file_as_it_was(self):
        # The limit holds for every file the program writes, its standard output too, which has a
        # line for each border change of the save: the file is larger than all of those.
        before = tap_file(*(rom_block(0xFF, bytes([n]) * 60000) for n in range(4)))
        with placed({"old.tap": before}, config=saved_config(MODEL_48K, 0, 0), args=["--record", "old.tap"],
                    file_size_limit=len(before) + 10) as vost:
            program(vost)
            save(vost, "hello", "Cannot save block 5 to old.tap: File too large; the file is as it was")
            vost.stop()
            self.assertEqual(self.read(vost, "old.tap"), before)
            self.assertEqual([name for name in os.listdir(vost.workdir) if name.startswith("old.tap")],
                             ["old.tap"])


class RecordOption(unittest.TestCase):
    """--record on the command line alone, without an X server: a name that is no TAP or TZX file,
    or a file that does not read as one, ends the program before it starts, writing nothing."""

    def test_refusals_and_help(self):
        cases = [
            (["--record", "notes.txt"], {}, 1, "a .tap or .tzx file"),
            (["--record", "bad.tap"], {"bad.tap": bytes([5, 0, 1])}, 1, "Not a TAP file"),
            (["--record"], {}, 2, "usage: vost"),
            (["--record", "a.tap", "b.tap", "c.tap"], {}, 2, "usage: vost"),
        ]
        for args, files, status, says in cases:
            with self.subTest(args=args):
                done, written = tapedeck_test.Refusals.run_vost(self, *args, files=files)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(says, done.stderr)
                self.assertEqual(written, set())
        done, _ = tapedeck_test.Refusals.run_vost(self, "--help")
        self.assertIn("--record", done.stdout)


if __name__ == "__main__":
    unittest.main()
