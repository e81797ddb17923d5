"""A soak run: the real program with a busy demo loaded and a recording on the tape, its hot keys
held and let go over and over (pause, sound, size, tape, and the menu closed with Esc) for some
three minutes of running, after which it still runs, quits on F10 and leaves its RAM image. Esc is
held only in the menu: while the machine runs it is the Spectrum's BREAK, which would stop the demo.

The keys come in an order and with hold times drawn from a fixed seed, so a failing run can be
replayed; whether the program sees a short hold is part of what is soaked. The menu is the one key
whose effect must be undone before the next: F11 is held until the program has seen it, then the
test waits for the bar and presses Esc until it has gone, so that the machine runs on between the
keys.
"""

import os
import random
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import MODEL_48K, Vost, sysvar_offset  # noqa: E402
from menu_test import Menu, software  # noqa: E402

RUNNING_SECONDS = 180   # time the machine runs, paused and menu time not counted
LEAST_PRESSES = 100
SEED = 1990
HOT_KEYS = ["F3", "F4", "F6", "F8", "F11"]
SHORTEST_HOLD, LONGEST_HOLD = 0.05, 0.6
FRAMES = 0x5C78         # the ROM's frame counter, three bytes, counted by the demo's interrupts
FRAME_RATE = 50
# Part of the menu bar that always shows bar, whatever the picture beside it.
BAR_BOX = (0, 0, 160, 14)


def frame_count(ram):
    at = sysvar_offset(MODEL_48K, FRAMES)
    return int.from_bytes(ram[at:at + 3], "little")


def frame_count_of_sna(sna):
    at = 27 + FRAMES - 0x4000  # the image after the 27-byte header starts at 0x4000
    return int.from_bytes(sna[at:at + 3], "little")


class Soak:
    """Drives the hot keys and keeps count of the time the machine stood still: F3 pauses it while
    held, F6 drops the frames owed while the window changes, and the menu drops its own time."""

    def __init__(self, vost):
        self.vost = vost
        self.menu = Menu(vost)
        self.bar = None
        self.standing = 0.0  # seconds paused by F3 or spent in the menu

    def pointer_away(self):
        """The mouse pointer out of the bar's way."""
        self.menu.point(200, 180)

    def learn_bar(self):
        """Opens the menu over the still start-up screen, keeps the bar's pixels, and closes it."""
        self.pointer_away()
        self.menu.open()
        self.bar = self.menu.area(BAR_BOX)
        self.close_menu()

    def menu_open(self):
        return self.menu.area(BAR_BOX) == self.bar

    def close_menu(self):
        self.vost.wait_until("the menu to close", self.escape_closes)

    def escape_closes(self):
        if not self.menu_open():
            return True
        self.vost.tap("Escape")
        return False

    def open_and_close_menu(self, hold):
        """F11 held until seen, the bar waited for, then Esc held and pressed again until the bar
        has gone. One press of F11 must do: keys pressed while the machine ran must not reach the
        menu."""
        opened = time.monotonic()
        self.vost.hot_key("F11")
        self.vost.wait_until("F11 to open the menu", self.menu_open)
        self.vost.keys("keydown", "Escape", "sleep", str(hold), "keyup", "Escape")
        self.close_menu()
        self.standing += time.monotonic() - opened

    def hold(self, key, seconds):
        """Holds a key for the time drawn, seen by the program or not."""
        if key == "F11":
            self.open_and_close_menu(seconds)
            return
        self.vost.keys("keydown", key, "sleep", str(seconds), "keyup", key)
        if key in ("F3", "F6"):
            self.standing += seconds

    def run(self, seconds, presses, rng):
        """Hot keys in random order until the machine has run for the given time and seen at
        least so many presses."""
        started = time.monotonic()
        while presses > 0 or time.monotonic() - started - self.standing < seconds:
            self.hold(rng.choice(HOT_KEYS), rng.uniform(SHORTEST_HOLD, LONGEST_HOLD))
            self.vost._check_running()
            presses -= 1


class SoakRun(unittest.TestCase):
    def test_hot_keys_held_for_minutes_over_a_busy_demo(self):
        demo = software("aydemos-monster-1990/aydemos-images1.sna")
        with Vost(config=bytes([MODEL_48K, 0, 0])) as vost:
            vost._write("spyhunt2.wav", software("tmsim/tmsim.wav"))
            vost.wait_for_text("Nine Tiles")
            soak = Soak(vost)
            soak.learn_bar()
            vost._write("busy.sna", demo)
            soak.menu.load("busy.sna")
            vost.wait_for_text("Nine Tiles", present=False)
            soak.pointer_away()
            soak.run(RUNNING_SECONDS, LEAST_PRESSES, random.Random(SEED))
            picture = vost.screenshot()[2]
            vost.wait_until("the demo to move the picture", lambda: vost.screenshot()[2] != picture)
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(result.ram, "no ram.dmp")
        self.assertEqual(len(result.ram), 0x10000)
        self.assertRegex(result.stdout, r"(?m)^.{6}   PC =[0-9A-F]{4} SP =[0-9A-F]{4} \d+ ins ")
        # The demo ran on through the keys: its interrupts counted at least half the frames of
        # the time it ran (all of them on a host that keeps up).
        ran = frame_count(result.ram) - frame_count_of_sna(demo)
        self.assertGreater(ran, RUNNING_SECONDS * FRAME_RATE // 2)


if __name__ == "__main__":
    unittest.main()
