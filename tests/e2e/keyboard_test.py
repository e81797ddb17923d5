"""The keyboard and joystick of the real program as a PC user has them: punctuation typed with the
keys printed on the PC keyboard, Backspace, the Kempston joystick from the numeric keypad, and the
keys still held when the menu closes, which the Spectrum must not see until they are let go.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from menu_test import Menu  # noqa: E402
from vost_e2e import MODEL_48K, Vost, editor_first_row, editor_shows  # noqa: E402

START_TEXT = "Nine Tiles"


def shows_line(vost, text):
    """True when a line of the screen holds exactly text (and spaces after it)."""
    return any(line.rstrip() == text for line in vost.window_text())


class PcKeys(unittest.TestCase):
    def test_quote_key_with_shift_types_a_string(self):
        with Vost(config=[MODEL_48K, 0, 0]) as vost:
            vost.wait_for_text(START_TEXT)
            vost.type_line('print "hi"', host_symbols=True)
            vost.wait_until("hi printed", lambda: shows_line(vost, "hi"))
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_backspace_deletes_the_last_character(self):
        with Vost(config=[MODEL_48K, 0, 0]) as vost:
            vost.wait_for_text(START_TEXT)
            vost.type_line("print 12", enter=False)
            first_row = editor_first_row("print 12")
            vost.hold_until("BackSpace", "the 2 deleted",
                            lambda: not editor_shows(vost.window_text(first_row), "print 12"))
            vost.type_line("print 13")
            vost.wait_until("13 printed", lambda: shows_line(vost, "13"))
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)


class Joystick(unittest.TestCase):
    def test_keypad_8_is_up_once_the_menu_plugs_the_joystick_in(self):
        with Vost(config=[MODEL_48K, 0, 0]) as vost:
            vost.wait_for_text(START_TEXT)
            self.assertEqual(Menu(vost).choose("Hardware", "Kempston joystick"), ["Spectrum 48k"])
            vost.keys("keydown", "KP_8")
            try:
                vost.type_line("print in 31")
                vost.wait_until("8 printed", lambda: shows_line(vost, "8"))
            finally:
                vost.keys("keyup", "KP_8", check=False)
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.config[4], 1, "the joystick is kept in vost.cfg")


# A BASIC loop that shows the code of the key it reads (0 for none) and the frame counter, so
# the test sees both that the program runs and what it reads.
KEY_LOOP = '10 print at 0,0;code inkey$;" ";peek 23672;"   ": goto 10'


def loop_state(vost):
    """(key code, frame count) as the loop shows them, or None while they cannot be read."""
    fields = vost.window_text()[0].split()
    if len(fields) != 2 or not all(field.isdigit() for field in fields):
        return None
    return int(fields[0]), int(fields[1])


class KeysHeldAfterTheMenu(unittest.TestCase):
    def confirm_with_enter_held(self, vost, menu, command, name):
        """Runs the File menu's command, types the name into the file selector and confirms it
        with Enter, holding Enter while the program runs on: it must read no key all that time.
        Then Enter, let go and pressed again, reaches the program."""
        menu.choose("File", command)
        vost.xdotool("type", "--delay", "50", name)
        before = menu.area()
        frames = set()

        def runs_without_a_key():
            state = loop_state(vost)
            if state:
                self.assertEqual(state[0], 0, "the program read the Enter of the file selector")
                frames.add(state[1])
            return len(frames) >= 3
        vost.keys("keydown", "Return")
        try:
            menu.wait_for_change(None, before, "the selector to close")
            vost.wait_until("the program to run on with Enter held", runs_without_a_key)
        finally:
            vost.keys("keyup", "Return", check=False)
        vost.hold_until("Return", "the program to read Enter",
                        lambda: (loop_state(vost) or (0,))[0] == 13)
        vost.wait_until("the key let go", lambda: (loop_state(vost) or (13,))[0] == 0)

    def test_enter_that_confirms_the_file_selector_does_not_reach_the_program(self):
        with Vost(config=[MODEL_48K, 0, 0]) as vost:
            vost.wait_for_text(START_TEXT)
            vost.type_line(KEY_LOOP)
            vost.type_line("run")
            vost.wait_until("the loop to run", lambda: (loop_state(vost) or (None,))[0] == 0)
            menu = Menu(vost)
            self.confirm_with_enter_held(vost, menu, "Save snapshot", "loop")
            self.assertTrue(os.path.exists(os.path.join(vost.workdir, "loop.Z80")))
            self.confirm_with_enter_held(vost, menu, "Load snapshot", "loop.Z80")
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
