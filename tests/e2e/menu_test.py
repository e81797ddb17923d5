"""The menu bar of the real program: snapshots chosen in the file selector load and run, and the
Hardware, Video and Sound menus change the machine and the settings that "vost.cfg" keeps; with
Video > "Save power" the title reports a picture for each of the timer's ticks.

The menu is driven as a user would: F11, the mouse on a menu's title, the pointer on an item and
Enter. Every wait is for something the window or the program's output shows. Allegro reads the
mouse button as held when its dialog loop looks, so the button stays down until the menu it opens
shows; an item is chosen with Enter, which Allegro queues, once the item shows highlighted.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from leaving_test import press_close_button  # noqa: E402
from vost_e2e import EXIT_TIMEOUT, Vost, MODEL_48K, MODEL_128K, SCREEN_TIMEOUT, saved_config, testdata  # noqa: E402

# Allegro's menu bar in the menus' narrow font: items of 6-pixel text with 8 pixels of room on either
# side, starting at x 8; the bar is 14 pixels high. A menu opens below its title, 16 pixels wider than
# its longest item, with the check marks in the 8 pixels left of the text and the items 12 pixels apart.
CHAR_WIDTH = 6
BAR_HEIGHT = 14
BAR_AREA = (0, 0, 236, BAR_HEIGHT)  # the bar, which ends short of the 256-pixel window's edge
BLACK, WHITE = b"\0\0\0", b"\xff\xff\xff"
# Allegro's mouse pointer: an arrow from the point it shows, at most this far right and down.
POINTER_CLEARANCE, POINTER_HEIGHT = 36, 24
# Pictures a second in the title: with save power, one for each of the timer's 50 ticks; without
# it the loop draws on every pass, thousands of times a second, and this many even on a busy host.
SAVING_POWER = range(45, 56)
DRAWING_ON_EVERY_PASS = 250
WATCHED = 3.2  # seconds the title is watched: three of its reports
BAR = ["File", "Hardware", "Video", "Sound", "Tape"]
MENUS = {
    "File": ["Load snapshot", "Save snapshot", "Save screenshot", "Quit"],
    "Hardware": ["Spectrum 48k", "Spectrum 128k", "Reset", "Kempston joystick", "Exact machine"],
    "Video": ["Windowed low", "Windowed high", "Fullscreen low", "Fullscreen high", "Windowed x3", "Windowed x4",
              "Border", "Scanlines", "Save power"],
    "Sound": ["Sound enabled", "Sound chip"],
    "Tape": ["Insert tape", "Eject tape", "Play", "Rewind", "Fast loading", "Auto-play", "Record...",
             "Stop recording", "Auto-record"],
}


def bar_x(title):
    x = 8
    for item in BAR[:BAR.index(title)]:
        x += CHAR_WIDTH * len(item) + 16
    return x


def software(name):
    """A file of the shared test data, read from there."""
    with open(testdata("software", name), "rb") as f:
        return f.read()


def fraction_equal(a, b):
    return sum(1 for x, y in zip(a, b) if x == y) / len(a)


def menu_width(title):
    return CHAR_WIDTH * max(map(len, MENUS[title])) + 16


def menu_left(title, window_width):
    """Where the title's menu opens: under the title, moved left as far as the window needs."""
    return min(bar_x(title) - 1, window_width - menu_width(title) - 1)


def cut(shot, box=None):
    """The pixels of a box (x0, y0, x1, y1) of a screenshot, or the whole of it, row by row."""
    width, height, rgb = shot
    x0, y0, x1, y1 = box or (0, 0, width, height)
    x1, y1 = min(x1, width), min(y1, height)
    return b''.join(rgb[3 * (y * width + x0):3 * (y * width + x1)] for y in range(y0, y1))


def menu_look(pixels):
    """True when the pixels have the menu bar's colours only, black and white. The Spectrum's
    picture under it has others."""
    return all(pixels[at:at + 3] in (BLACK, WHITE) for at in range(0, len(pixels), 3))


def whole_frame(seen, width, height, rgb):
    """True when the alert's frame is on the screen whole: the bright white pixels below the menu
    bar (its frame, its text) span a box whose four edges are full lines: a wider box would have
    its sides outside the window and text at the window's edges. Their
    span goes into seen, to show what was there when it never is."""
    white = b"\xff\xff\xff"
    def is_white(x, y):
        return rgb[3 * (y * width + x):3 * (y * width + x) + 3] == white
    points = [(x, y) for y in range(BAR_HEIGHT + 2, height) for x in range(width) if is_white(x, y)]
    if not points:
        return False
    left, right = min(x for x, _ in points), max(x for x, _ in points)
    top, bottom = min(y for _, y in points), max(y for _, y in points)
    seen[:] = [(left, top, right, bottom)]
    return all(is_white(x, top) and is_white(x, bottom) for x in range(left, right + 1)) and \
        all(is_white(left, y) and is_white(right, y) for y in range(top, bottom + 1))


class Menu:
    """Opens the menu with F11 and chooses its items. Each step waits until the part of the window
    that it affects has changed: the bar, the opened menu, the item under the pointer."""

    def __init__(self, vost):
        self.vost = vost

    def area(self, box=None):
        return cut(self.vost.screenshot(), box)

    def changed(self, box, before):
        return lambda: self.area(box) != before

    def wait_for_change(self, box, before, what, timeout=SCREEN_TIMEOUT):
        self.vost.wait_until(what, self.changed(box, before), timeout)

    def answer(self, key, what):
        """Presses a key for the dialog on the screen (an alert, the selector) and waits until
        the picture changes."""
        self.vost.press(key, self.changed(None, self.area()), what=what, dialog=True)

    def point(self, x, y):
        self.vost.xdotool("mousemove", "--window", self.vost.window, str(x), str(y))

    def open(self):
        """F11, and the bar waited for until it shows whole: till then the machine may still be
        drawing, and a change of its picture must not pass for a menu."""
        before = self.area(BAR_AREA)
        self.vost.hot_key("F11")

        def bar_shows():
            now = self.area(BAR_AREA)
            return now != before and menu_look(now)
        self.vost.wait_until("the menu bar", bar_shows)

    def menu_area(self, title):
        """The part of the window that the title's menu covers once open."""
        left = menu_left(title, self.vost.geometry()[0])
        return left, BAR_HEIGHT, left + menu_width(title) + 1, BAR_HEIGHT + 12 * len(MENUS[title]) + 8

    def clear_of_pointer(self, title):
        """The part of the title's menu that Allegro's own mouse pointer never
        covers while the test drives the menu: right of where it points at items, and below where
        it points at the title. The pointer is drawn by the program in its own time, so a change
        it makes must not pass for the menu's."""
        left, _, right, bottom = self.menu_area(title)
        return left + POINTER_CLEARANCE, BAR_HEIGHT + POINTER_HEIGHT, right, bottom

    def item_point(self, title, item):
        return menu_left(title, self.vost.geometry()[0]) + 20, BAR_HEIGHT + 7 + 12 * MENUS[title].index(item)

    def open_menu(self, title):
        """Presses the mouse button on the title and keeps it down: the menu shows while it is
        held, and letting it go over an item chooses that item (click_item). The button's state
        is what Allegro's menu looks at, so neither the press nor the release can be missed."""
        # At the title's right end, so that the pointer does not cover the check marks below.
        self.point(bar_x(title) + CHAR_WIDTH * len(title) - 2, BAR_HEIGHT // 2)
        box = self.clear_of_pointer(title)
        before = self.area(box)
        self.vost.xdotool("mousedown", "1")
        try:
            self.wait_for_change(box, before, "the %s menu" % title)
        except BaseException:
            self.vost.xdotool("mouseup", "1", check=False)
            raise

    def marks(self, title):
        """The items of the open menu that show a check mark, in the column left of their text.
        The window may show a menu a part at a time: the column is read once it has the menu's
        colours alone, down to the last item, and none of the picture's."""
        columns = {}
        for item in MENUS[title]:
            x, y = self.item_point(title, item)
            columns[item] = (x - 18, y - 4, x - 12, y + 4)

        def whole_column():
            shot = self.vost.screenshot()
            parts = {item: cut(shot, box) for item, box in columns.items()}
            return parts if all(menu_look(part) for part in parts.values()) else None
        parts = self.vost.wait_until("the %s menu's check marks" % title, whole_column)
        return [item for item in MENUS[title] if any(parts[item])]

    def highlight(self, title, item):
        """Points at the item and waits for its highlight, which spans the menu's width."""
        x, y = self.item_point(title, item)
        left, _, right, _ = self.clear_of_pointer(title)
        box = left, y - 4, right, y + 4
        before = self.area(box)
        self.point(x, y)
        self.wait_for_change(box, before, "%r highlighted" % item)

    def click_item(self, title, item):
        """The item chosen, and the menu gone."""
        self.highlight(title, item)
        box = self.clear_of_pointer(title)
        before = self.area(box)
        self.vost.xdotool("mouseup", "1")
        self.wait_for_change(box, before, "%r chosen" % item)

    def choose(self, title, item):
        """F11, then the menu title, then the item; gives the items that were checked."""
        self.open()
        self.open_menu(title)
        checked = self.marks(title)
        self.click_item(title, item)
        return checked

    def wait_for_dialog(self, what):
        """Waits for a dialog of Allegro's own (the file selector, an alert) to show whole: keys
        typed before it runs would go to what ran before it. The pointer goes out of its way,
        to the bar's row, which the frame search leaves out."""
        self.point(self.vost.geometry()[0] - 2, 2)
        seen = []
        try:
            self.vost.wait_until(what, lambda: whole_frame(seen, *self.vost.screenshot()))
        except AssertionError as error:
            raise AssertionError("%s; its white pixels span %s" % (error, seen)) from None
        return seen[0]

    def load(self, name):
        """File > Load snapshot, the name typed into the file selector, Enter."""
        self.choose("File", "Load snapshot")
        self.wait_for_dialog("the file selector")
        self.vost.xdotool("type", "--delay", "50", name)
        self.answer("Return", "the selector to close")


class LoadSnapshot(unittest.TestCase):
    def assert_runs(self, vost):
        """The picture keeps changing: the program is running, not stopped or lost."""
        first = vost.screenshot()[2]
        vost.wait_until("the program to move the picture", lambda: vost.screenshot()[2] != first)

    def run_loaded(self, config, name, data, printed=None, moving=False):
        """Loads the file through the menu, waits for the program's picture to replace the ROM's
        (and to move, when it should), and ends the run."""
        with Vost(config=bytes(config)) as vost:
            vost.wait_for_text("Nine Tiles")
            vost._write(name, data)
            Menu(vost).load(name)
            if printed:
                vost.wait_for_output(printed)
            vost.wait_for_text("Nine Tiles", present=False)
            if moving:
                self.assert_runs(vost)
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        return result

    def test_sna_loads_and_runs_in_the_low_mode(self):
        snapshot = software("aydemos-monster-1990/aydemos-images1.sna")
        result = self.run_loaded([MODEL_48K, 0, 0], "images.sna", snapshot, moving=True)
        self.assertEqual(result.model, MODEL_48K)
        # The program's code and data (past the screen) are those of the file.
        self.assertGreater(fraction_equal(result.ram[0x5B00:], snapshot[27 + 0x1B00:]), 0.9)

    def test_z80_later_version_runs_in_its_own_model(self):
        result = self.run_loaded([MODEL_128K, 0, 1], "IMAGES.Z80",
                                 software("aydemos-monster-1990/aydemos-images1.z80"), "Mode 0 0", True)
        self.assertEqual(result.model, MODEL_48K)

    def test_z80_version_1_gives_the_machine_of_its_source(self):
        # A version 1 file made from this SNA: the same machine once loaded, the 48K one even
        # when the 128K model ran before.
        source = software("aydemos-monster-1990/aydemos-giga.sna")
        result = self.run_loaded([MODEL_128K, 0, 0], "giga.z80", software("derived/aydemos-giga-v1.z80"),
                                 "extended 0 compressed 1")
        self.assertEqual(result.model, MODEL_48K)
        lines = result.stdout.splitlines()
        self.assertRegex(lines[lines.index("extended 0 compressed 1") + 3], r"PC =FBFB SP =5F9D")
        self.assertGreater(fraction_equal(result.ram[0x5B00:], source[27 + 0x1B00:]), 0.9)

    def test_damaged_file_is_refused_in_an_alert_that_fits_the_low_window_and_changes_nothing(self):
        damaged = software("aydemos-monster-1990/aydemos-images1.sna")[:40000]
        # The path alone is wider than the window; the alert names the file without it.
        folder = "snapshots-from-the-aydemos-monster-1990"
        with Vost(config=bytes([MODEL_48K, 0, 0])) as vost:
            vost.wait_for_text("Nine Tiles")
            os.makedirs(os.path.join(vost.workdir, folder))
            vost._write(os.path.join(folder, "short.sna"), damaged)
            menu = Menu(vost)
            menu.load(folder + "/short.sna")  # an alert takes the selector's place
            left, top, right, bottom = menu.wait_for_dialog("the alert")
            # The title on two lines, the file name, the reason on two or more: five lines at least.
            self.assertGreaterEqual(bottom - top + 1, 8 * (5 + 5))
            menu.answer("Return", "the alert to close")
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.model, MODEL_48K)
        # Nothing of the file reached the memory: the program's bytes are not there.
        self.assertLess(fraction_equal(result.ram[0x5B00:0x4000 + len(damaged) - 27], damaged[27 + 0x1B00:]), 0.5)

    def test_named_pipe_is_refused_and_the_program_goes_on(self):
        # Reading a pipe would wait for a writer that never comes.
        with Vost(config=bytes([MODEL_48K, 0, 1])) as vost:
            vost.wait_for_text("Nine Tiles")
            os.mkfifo(os.path.join(vost.workdir, "pipe.sna"))
            menu = Menu(vost)
            menu.load("pipe.sna")           # an alert takes the selector's place
            menu.answer("Return", "the alert to close")
            vost.type_line("print 6*7")
            vost.wait_for_text("42")
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.model, MODEL_48K)


class SaveSnapshot(unittest.TestCase):
    def test_saved_snapshot_is_a_later_z80_that_loads_back(self):
        with Vost(config=bytes([MODEL_128K, 0, 0])) as vost:
            vost.wait_for_text("Nine Tiles")
            menu = Menu(vost)
            menu.choose("File", "Save snapshot")
            menu.wait_for_dialog("the file selector")
            vost.xdotool("type", "--delay", "50", "saved")
            menu.answer("Return", "the selector to close")
            # The selector adds the extension of the one type it offers.
            path = os.path.join(vost.workdir, "saved.Z80")
            vost.wait_until("saved.Z80", lambda: os.path.exists(path) and os.path.getsize(path) > 86)
            with open(path, "rb") as f:
                saved = f.read()
            menu.choose("Hardware", "Spectrum 48k")
            menu.load("saved.Z80")
            vost.wait_for_output("Mode 4 1")
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(saved[6:8], b"\0\0")          # a later version...
        self.assertEqual(saved[30], 54)                 # ...with the 54-byte additional header
        self.assertEqual(saved[34], 4)                  # of the 128K machine
        self.assertNotEqual(saved[86:88], b"\xff\xff")  # the first block packed
        self.assertEqual(result.model, MODEL_128K)

    def test_replacing_a_file_asks_first(self):
        old = b"not yet a snapshot"
        with Vost(config=bytes([MODEL_48K, 0, 0])) as vost:
            vost.wait_for_text("Nine Tiles")
            path = os.path.join(vost.workdir, "kept.Z80")
            vost._write("kept.Z80", old)
            menu = Menu(vost)

            def save_over(answer):
                """Save snapshot under the existing name, then the answer to the question."""
                menu.choose("File", "Save snapshot")
                menu.wait_for_dialog("the file selector")
                vost.xdotool("type", "--delay", "50", "kept.Z80")
                menu.answer("Return", "the question to replace the selector")
                menu.answer(answer, "the question to close")

            save_over("Escape")  # No
            with open(path, "rb") as f:
                self.assertEqual(f.read(), old)
            save_over("Return")  # Yes
            vost.wait_until("kept.Z80 replaced", lambda: os.path.getsize(path) > 86)
            with open(path, "rb") as f:
                saved = f.read()
            result = vost.stop()
            left = sorted(os.listdir(vost.workdir))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(saved[6:8], b"\0\0")
        self.assertEqual(saved[34], 0)                  # the 48K machine
        # Nothing is left of the new files that were renamed over the old ones.
        self.assertEqual(left, sorted(["48.rom", "128.rom", "kept.Z80", "vost.cfg", "ram.dmp", "spec.pcx"]))


class SettingsMenus(unittest.TestCase):
    def test_model_reset_video_and_sound_reach_the_machine_and_vost_cfg(self):
        with Vost(config=bytes([MODEL_128K, 0, 0])) as vost:
            menu = Menu(vost)
            vost.wait_for_text("Nine Tiles")
            self.assertEqual(menu.choose("Hardware", "Spectrum 48k"), ["Spectrum 128k"])
            vost.wait_for_text("Nine Tiles")

            # A loaded program goes, and the ROM starts again.
            vost._write("images.sna", software("aydemos-monster-1990/aydemos-images1.sna"))
            menu.load("images.sna")
            vost.wait_for_text("Nine Tiles", present=False)
            self.assertEqual(menu.choose("Hardware", "Reset"), ["Spectrum 48k"])
            vost.wait_for_text("Nine Tiles")

            self.assertEqual(menu.choose("Video", "Windowed high"), ["Windowed low", "Scanlines"])
            vost.wait_until("the double-size window", lambda: vost.geometry() == (512, 384))

            self.assertEqual(menu.choose("Sound", "Sound enabled"), [])
            self.assertEqual(menu.choose("Sound", "Sound enabled"), ["Sound enabled"])
            self.assertEqual(menu.choose("Sound", "Sound enabled"), [])
            self.assertEqual(menu.choose("Video", "Windowed high"), ["Windowed high", "Scanlines"])
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.model, MODEL_48K)
        self.assertEqual(result.config, saved_config(MODEL_48K, 1, 1))

    def test_quit_saves_the_settings(self):
        with Vost(config=bytes([MODEL_48K, 0, 0])) as vost:
            vost.wait_for_text("Nine Tiles")
            menu = Menu(vost)
            menu.choose("Hardware", "Spectrum 128k")
            menu.open()
            menu.open_menu("File")
            menu.highlight("File", "Quit")
            vost.xdotool("mouseup", "1")
            vost.process.wait(SCREEN_TIMEOUT)
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.model, MODEL_128K)
        self.assertEqual(result.config, saved_config(MODEL_128K, 0, 0))


class SavePower(unittest.TestCase):
    def assert_drawn_at_the_timers_pace(self, vost):
        """The title reports 45 to 55 pictures a second, and goes on doing so."""
        vost.wait_until("45 to 55 pictures a second", lambda: vost.pictures_per_second() in SAVING_POWER)
        reports, until = [], time.monotonic() + WATCHED
        while time.monotonic() < until:
            reports.append(vost.pictures_per_second())
            time.sleep(0.1)
        self.assertTrue(all(rate in SAVING_POWER for rate in reports), reports)

    def drawing_on_every_pass(self, vost):
        vost.wait_until("more than %d pictures a second" % DRAWING_ON_EVERY_PASS,
                        lambda: (vost.pictures_per_second() or 0) > DRAWING_ON_EVERY_PASS)

    def test_on_from_vost_cfg_off_from_the_menu_then_f10(self):
        with Vost(config=saved_config(MODEL_48K, 0, 0, save_power=1)) as vost:
            vost.wait_for_text("Nine Tiles")
            self.assert_drawn_at_the_timers_pace(vost)
            self.assertIn("Save power", Menu(vost).choose("Video", "Save power"))
            self.drawing_on_every_pass(vost)
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.config, saved_config(MODEL_48K, 0, 0, save_power=0))

    def test_on_from_the_menu_then_the_close_button(self):
        with Vost(config=saved_config(MODEL_48K, 0, 0)) as vost:
            vost.wait_for_text("Nine Tiles")
            self.drawing_on_every_pass(vost)
            self.assertNotIn("Save power", Menu(vost).choose("Video", "Save power"))
            self.assert_drawn_at_the_timers_pace(vost)
            press_close_button(vost)
            vost.process.wait(EXIT_TIMEOUT)
            result = vost.stop()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.config, saved_config(MODEL_48K, 0, 0, save_power=1))


if __name__ == "__main__":
    unittest.main()
