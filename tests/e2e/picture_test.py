"""The picture people expect, end to end: the border all round in the colour BASIC sets and in
stripes while a tape loads, the larger windows with and without scanlines and what "vost.cfg"
keeps of them, every menu title opened at its middle in the 256-pixel window, and F12's PNG
screenshots, decoded here with zlib, under a name no file has, or an alert when none can be written.
"""

import os
import shutil
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import (BORDER_HEIGHT, BORDER_WIDTH, MODEL_48K, Vost, render,  # noqa: E402
                      saved_config)
from menu_test import BAR, BAR_HEIGHT, CHAR_WIDTH, MENUS, Menu, bar_x, menu_look, software  # noqa: E402
from tape_test import at_prompt  # noqa: E402

FRAMED = (320, 240)  # the picture with its border at normal size
RED, BLACK = b"\xbe\0\0", b"\0\0\0"  # Spectrum red (47 of Allegro's 63) as the window shows it


def config(mode=0, border=0, scanlines=1, size=0, fastload=1):
    """"vost.cfg" for the 48K model without sound: the video mode and the picture's settings."""
    return saved_config(MODEL_48K, 0, mode, (0, 0, fastload, 1), (0, border, scanlines, size, 0))


def pixel(shot, x, y):
    width, _, rgb = shot
    return rgb[3 * (y * width + x):3 * (y * width + x) + 3]


def border_points(scale):
    """Every pixel of the border of a framed window of this size."""
    width, height = FRAMED[0] * scale, FRAMED[1] * scale
    left, top = BORDER_WIDTH * scale, BORDER_HEIGHT * scale
    for y in range(height):
        inside = top <= y < height - top
        for x in (list(range(left)) + list(range(width - left, width))) if inside else range(width):
            yield x, y


# ---- PNG, decoded with zlib ----

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def unfilter(data, width, height):
    """The rows of an 8-bit image of one byte a pixel, undoing each row's filter."""
    rows, previous, at = [], bytearray(width), 0
    for _ in range(height):
        kind, row = data[at], bytearray(data[at + 1:at + 1 + width])
        at += 1 + width
        for x in range(width):
            left = row[x - 1] if x else 0
            up, corner = previous[x], previous[x - 1] if x else 0
            row[x] = (row[x] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        rows.append(bytes(row))
        previous = row
    return rows


def read_png(data):
    """A palette PNG: (rows of palette indices, palette as (r, g, b))."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert zlib.crc32(kind + body) == struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour_type) == (8, 3), "not 8-bit palette indices"
    plte = chunks[b"PLTE"]
    palette = [tuple(plte[i:i + 3]) for i in range(0, len(plte), 3)]
    return unfilter(zlib.decompress(chunks[b"IDAT"]), width, height), palette


def framed_picture(ram, border, scale, flash):
    """The palette indices of the picture with its border, scale times over, without scanlines."""
    screen = render(ram, MODEL_48K, False, flash)
    rows = []
    for y in range(FRAMED[1]):
        picture_row = 0 <= y - BORDER_HEIGHT < 192
        row = bytearray([2 * border + 1]) * FRAMED[0]
        if picture_row:
            row[BORDER_WIDTH:BORDER_WIDTH + 256] = screen[y - BORDER_HEIGHT][:256]
        wide = bytes(value for value in row for _ in range(scale))
        rows += [wide] * scale
    return rows


class Border(unittest.TestCase):
    def test_border_2_shows_red_all_round_at_each_size_and_the_video_items_are_kept(self):
        with Vost(config=config()) as vost:
            menu = Menu(vost)
            vost.wait_for_text("Nine Tiles")
            self.assertEqual(menu.choose("Video", "Border"), ["Windowed low", "Scanlines"])
            vost.wait_until("the window with the border", lambda: vost.geometry() == FRAMED)
            vost.type_line("border 2")

            def red_all_round():
                shot = vost.screenshot()
                return shot[0] == FRAMED[0] and all(pixel(shot, x, y) == RED for x, y in border_points(1))
            vost.wait_until("a red border all round", red_all_round)

            self.assertEqual(menu.choose("Video", "Windowed x3"), ["Windowed low", "Border", "Scanlines"])
            vost.wait_until("the window three times the size", lambda: vost.geometry() == (960, 720))

            def rows(*wanted):
                # The top border's rows of one picture line: two drawn, the third a scanline.
                return lambda: [pixel(vost.screenshot(), 100, y) for y in range(3)] == list(wanted)
            vost.wait_until("scanlines in the border", rows(RED, RED, BLACK))
            self.assertEqual(menu.choose("Video", "Scanlines"), ["Windowed x3", "Border", "Scanlines"])
            vost.wait_until("no scanlines", rows(RED, RED, RED))
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.config, config(mode=1, border=1, scanlines=0, size=3))

    def test_a_loading_tape_shows_stripes_in_the_border(self):
        name = "aydemos-giga.tzx"
        vost = Vost(config=config(border=1, fastload=0), args=[name])
        vost._write(name, software("aydemos-monster-1990/" + name))
        with vost:
            at_prompt(vost)
            vost.type_line('load ""')

            def stripes():
                shot = vost.screenshot()
                column = [pixel(shot, 8, y) for y in range(FRAMED[1])] if shot[0] == FRAMED[0] else []
                changes = sum(1 for above, below in zip(column, column[1:]) if above != below)
                return changes >= 8 and len(set(column)) >= 2
            vost.wait_until("stripes in the border", stripes)
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)


class MenuTitles(unittest.TestCase):
    # An item of each menu that changes nothing a later title depends on.
    HARMLESS = {"File": "Save screenshot", "Hardware": "Kempston joystick", "Video": "Scanlines",
                "Sound": "Sound chip", "Tape": "Rewind"}

    def test_every_title_opens_its_menu_at_its_middle_in_the_smallest_window(self):
        with Vost(config=config()) as vost:
            menu = Menu(vost)
            vost.wait_for_text("Nine Tiles")
            self.assertEqual(vost.geometry(), (256, 192))
            for title in BAR:
                with self.subTest(title=title):
                    menu.open()
                    menu.point(bar_x(title) + CHAR_WIDTH * len(title) // 2, BAR_HEIGHT // 2)
                    box = menu.clear_of_pointer(title)
                    self.assertLessEqual(box[2], 256, "the menu inside the window")
                    before = menu.area(box)
                    vost.xdotool("mousedown", "1")
                    menu.wait_for_change(box, before, "the %s menu" % title)
                    # Inside its items, the menu is all black and white: no picture shows through.
                    inside = box[0], box[1], box[2] - 2, BAR_HEIGHT + 12 * len(MENUS[title])
                    self.assertTrue(menu_look(menu.area(inside)), "the %s menu whole" % title)
                    menu.click_item(title, self.HARMLESS[title])
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)


class Screenshot(unittest.TestCase):
    def test_f12_writes_the_picture_as_shown_without_scanlines_under_a_free_name(self):
        with Vost(config=config(mode=1, border=1)) as vost:
            vost._write("vost0001.png", b"kept")
            vost.wait_for_text("Nine Tiles")
            vost.hot_key("F12")
            vost.wait_for_output("Screenshot vost0002.png")
            with open(os.path.join(vost.workdir, "vost0002.png"), "rb") as f:
                png = f.read()
            with open(os.path.join(vost.workdir, "vost0001.png"), "rb") as f:
                self.assertEqual(f.read(), b"kept")
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)
        rows, palette = read_png(png)
        self.assertEqual((len(rows[0]), len(rows)), (640, 480))
        border = result.last_border()
        self.assertEqual(palette[2 * 7 + 1], (190, 190, 190))  # white, the ink of attribute 7
        self.assertIn(rows, [framed_picture(result.ram, border, 2, flash) for flash in (False, True)])

    def test_a_gone_working_directory_gives_a_message_and_the_program_goes_on(self):
        with Vost(config=config()) as vost:
            menu = Menu(vost)
            vost.wait_for_text("Nine Tiles")
            shutil.rmtree(vost.workdir)
            vost.hot_key("F12")
            menu.wait_for_dialog("the alert")
            menu.answer("Return", "the alert to close")
            vost.wait_until("pictures again", vost.second_of_pictures())
            self.assertIn("Cannot save the screenshot: No such file or directory", vost.stderr())
            self.assertNotIn("Screenshot vost", vost.stdout())
            result = vost.stop()
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
