"""Leaving the program other than by F10: the window's close button (the WM_DELETE_WINDOW message
a window manager sends for it) and the signals SIGTERM and SIGINT save "vost.cfg" and write the
dumps as F10 does; a second signal ends the program at once, without them.
"""

import ctypes
import os
import shutil
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import EXIT_TIMEOUT, MODEL_128K, Vost, saved_config  # noqa: E402

START_TEXT = "\u00a9 1981 Nine Tiles Networks Ltd"
CLIENT_MESSAGE = 33  # the X event type


class ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessageEvent), ("pad", ctypes.c_long * 24)]


def press_close_button(vost):
    """Sends the window what a window manager sends when its close button is pressed."""
    lib, display = vost.x11.lib, vost.x11.display
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = int(vost.window)
    event.xclient.message_type = lib.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.xclient.format = 32
    event.xclient.data[0] = lib.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    if not lib.XSendEvent(display, int(vost.window), False, 0, ctypes.byref(event)):
        raise AssertionError("the close message could not be sent")
    lib.XFlush(display)


def send(*signals):
    def leave(vost):
        for number in signals:
            vost.process.send_signal(number)
    return leave


def run_until_left(leave):
    """Starts the program without a settings file, waits for the BASIC prompt, leaves it the given
    way and returns what it left behind, and the run's folder."""
    with Vost() as vost:
        vost.wait_for_text(START_TEXT)
        leave(vost)
        vost.process.wait(EXIT_TIMEOUT)
        return vost.stop(), vost.base


class Leaving(unittest.TestCase):
    def test_close_button_and_signals_save_and_dump_as_f10_does(self):
        for way, leave in (("the close button", press_close_button), ("SIGTERM", send(signal.SIGTERM)),
                           ("SIGINT", send(signal.SIGINT))):
            with self.subTest(way):
                result, _ = run_until_left(leave)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.config, saved_config(MODEL_128K, 0, 0))
                self.assertEqual(len(result.ram), 0x20000)
                self.assertIn(START_TEXT, ''.join(result.screen_text()))
                self.assertIsNotNone(result.pcx)
                self.assertRegex(result.stdout, r"(?m)^AF =[0-9A-F]{4} BC =")

    def test_a_second_signal_ends_the_program_at_once(self):
        # Two different signals, so that the second cannot merge with the first while both wait.
        result, folder = run_until_left(send(signal.SIGINT, signal.SIGTERM))
        self.assertIn(result.returncode, (-signal.SIGINT, -signal.SIGTERM), result.stderr)
        self.assertIsNone(result.config)
        self.assertIsNone(result.ram)
        # The driver keeps the folder of a run that ended with a failure status, as this one must.
        shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
