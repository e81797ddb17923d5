"""The tape deck end to end: the shared TAP and TZX files inserted from the command line and from
the Tape menu, loaded by the ROM's LOAD "" in both models with auto-play and fast loading; a tape
at real speed with its place in the title; the Tape menu's switches kept in "vost.cfg"; refused
files from the menu and from the command line, which ends before the window opens, writing
nothing; --help and the usage.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import Vost, vost_binary, MODEL_48K, MODEL_128K, SCREEN_TIMEOUT, saved_config  # noqa: E402
from menu_test import Menu, software, fraction_equal  # noqa: E402
from tape_test import at_prompt  # noqa: E402

# Minutes of tape in seconds at most here, however loaded the host: the machine runs unpaced.
LOAD_TIMEOUT = 240
DEMOS = "aydemos-monster-1990/"
HIGH = 1  # the double-size window, wide enough for the whole menu bar


def config(model, mode=0, fastload=1, autoplay=1):
    return saved_config(model, 0, mode, (0, 0, fastload, autoplay))


class Loading(unittest.TestCase):
    def load(self, vost, name):
        """Types LOAD "" and waits for the tape to play to its end and the picture to leave BASIC."""
        vost.type_line('load ""')
        vost.wait_for_output("End of tape", LOAD_TIMEOUT)
        vost.wait_for_text("Nine Tiles", present=False)
        result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def run_load(self, vost, model, name, insert=lambda vost: None):
        """Starts the run, inserts the tape (unless the command line did), loads and checks it."""
        with vost:
            at_prompt(vost)
            insert(vost)
            result = self.load(vost, name)
        self.assert_loaded(result, model, os.path.splitext(name)[0])

    def assert_loaded(self, result, model, demo):
        """The demo's own memory, past the screen, is that of its snapshot."""
        self.assertEqual(result.model, model)
        snapshot = software(DEMOS + demo + ".sna")
        start = 0x5B00 if model == MODEL_48K else 5 * 0x4000 + 0x1B00
        self.assertGreater(fraction_equal(result.ram[start:start + 0x2500], snapshot[27 + 0x1B00:27 + 0x4000]), 0.9)
        self.assertGreater(fraction_equal(result.ram[0x8000:0xC000], snapshot[27 + 0x4000:27 + 0x8000]), 0.9)


def placed(files, **kwargs):
    """A run with files in its folder before it starts (enter it with `with`): the command line
    names them."""
    vost = Vost(**kwargs)
    for name, data in files.items():
        vost._write(name, data)
    return vost


class CommandLine(Loading):
    def run_file(self, model, name):
        upper = name.upper()  # the extension is read in any letter case
        self.run_load(placed({upper: software(DEMOS + name)}, config=config(model), args=[upper]), model, name)

    def test_tzx_in_48k(self):
        self.run_file(MODEL_48K, "aydemos-images2.tzx")

    def test_tap_in_128k(self):
        self.run_file(MODEL_128K, "aydemos-images2.tap")


class FromMenu(Loading):
    def insert(self, vost, menu, name):
        menu.choose("Tape", "Insert tape")
        menu.wait_for_dialog("the file selector")
        vost.xdotool("type", "--delay", "50", name)
        menu.answer("Return", "the selector to close")

    def run_file(self, model, name):
        self.run_load(placed({name: software(DEMOS + name)}, config=config(model, HIGH)), model, name,
                      lambda vost: self.insert(vost, Menu(vost), name))

    # Not "aydemos-giga": its key handler calls 0x0052, a RET in Sinclair's ROM but not in the
    # one the tests boot, and takes that call by bit 7 of R. Bit 7 counts along with the rest,
    # so R, and with it the run after the load, depends on how long the machine waited at the
    # prompt; some runs end in a restart.
    def test_tzx_in_128k(self):
        self.run_file(MODEL_128K, "aydemos-images1.tzx")

    def test_tap_in_48k(self):
        self.run_file(MODEL_48K, "aydemos-images1.tap")

    def test_switches_are_marked_and_kept(self):
        with Vost(config=config(MODEL_48K, HIGH)) as vost:
            at_prompt(vost)
            menu = Menu(vost)
            self.assertEqual(menu.choose("Tape", "Fast loading"), ["Fast loading", "Auto-play", "Auto-record"])
            self.assertEqual(menu.choose("Tape", "Auto-play"), ["Auto-play", "Auto-record"])
            self.assertEqual(menu.choose("Tape", "Auto-record"), ["Auto-record"])
            self.assertEqual(menu.choose("Tape", "Play"), [])
            result = vost.stop()
        self.assertEqual(result.config, saved_config(MODEL_48K, 0, HIGH, (0, 0, 0, 0), (0, 0, 1, 0, 0)))

    def test_refused_file_gives_an_alert_and_changes_nothing(self):
        with Vost(config=config(MODEL_48K, HIGH)) as vost:
            vost._write("cut.tzx", software(DEMOS + "aydemos-giga.tzx")[:5000])
            at_prompt(vost)
            menu = Menu(vost)
            self.insert(vost, menu, "cut.tzx")   # an alert takes the selector's place
            menu.answer("Return", "the alert to close")
            # Nothing plays: the tape was not inserted.
            self.assertEqual(menu.choose("Tape", "Eject tape"), ["Fast loading", "Auto-play", "Auto-record"])
            vost.type_line("print 6*7")  # BASIC goes on as before
            vost.wait_for_text("42")
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertNotIn("End of tape", result.stdout)


class RealSpeed(unittest.TestCase):
    def test_title_shows_the_place_while_the_tape_plays(self):
        name = "aydemos-giga.tzx"
        with placed({name: software(DEMOS + name)}, config=config(MODEL_48K, fastload=0), args=[name]) as vost:
            at_prompt(vost)
            vost.type_line('load ""')
            vost.wait_until("the tape's place in the title",
                            lambda: re.search(r"tape block [12] of 6$", vost.title()))
            vost.hot_key("F8")
            vost.wait_until("the title without the tape", lambda: "tape" not in vost.title())
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertNotIn("End of tape", result.stdout)


class Refusals(unittest.TestCase):
    """The command line alone, without an X server: nothing is opened before the checks."""

    def run_vost(self, *args, files=None):
        with tempfile.TemporaryDirectory() as folder:
            for name, data in (files or {}).items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            before = set(os.listdir(folder))
            env = dict(os.environ)
            env.pop("DISPLAY", None)
            done = subprocess.run([vost_binary(), *args], cwd=folder, env=env, capture_output=True,
                                  text=True, timeout=SCREEN_TIMEOUT)
            return done, set(os.listdir(folder)) - before

    def test_bad_files_end_the_program_before_it_starts(self):
        cases = [
            ("cut.TZX", software(DEMOS + "aydemos-giga.tzx")[:3000], "cut short"),
            ("bad.tap", bytes([5, 0, 1]), "Not a TAP file"),
            ("noise.wav", b"RIFX" + bytes(40), "Not a WAV file"),
            ("short.sna", bytes(100), "100 bytes"),
            ("missing.tap", None, "No such file"),
            ("notes.txt", b"hello", "not a tape or snapshot file"),
        ]
        for name, data, says in cases:
            with self.subTest(name=name):
                done, written = self.run_vost(name, files={name: data} if data is not None else {})
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(name, done.stderr)
                self.assertIn(says, done.stderr)
                self.assertEqual(written, set())

    def test_help_and_usage(self):
        done, written = self.run_vost("--help")
        self.assertEqual(done.returncode, 0)
        for kind in ("tap", "tzx", "wav", "sna", "z80"):
            self.assertIn(kind, done.stdout)
        done, written = self.run_vost("--fast")
        self.assertEqual(done.returncode, 2)
        self.assertIn("usage: vost", done.stderr)
        self.assertEqual(written, set())


if __name__ == "__main__":
    unittest.main()
