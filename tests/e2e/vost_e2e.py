"""Drives the real VOST program end to end.

Each run gets a working directory of its own with the OpenSE BASIC ROMs (Debian's opense-basic)
as "48.rom" and "128.rom", and optionally a "vost.cfg"; the program runs under an X server of
the run's own (Xvfb) and is driven with xdotool key presses. The results are what the program
leaves behind: its standard output, "ram.dmp", "spec.pcx" and "vost.cfg".

Every wait is for something the program shows (a window, a line of output, text on its screen, a
file, its title), bounded by a generous timeout; there are no fixed pauses. A key the program reads
as held (the Spectrum's keyboard, scanned once a frame, and the hot keys, looked at once a pass of
the main loop) stays down until the program shows that it has seen it; keys for Allegro's dialogs
are queued by Allegro, and a tap does.

    with Vost(config=bytes([0, 0, 0])) as vost:
        vost.wait_for_text("Nine Tiles")
        vost.type_line('print 6*7')
        vost.wait_for_text("42")
    result = vost.result        # stdout, ram, pcx, config after F10
"""

import ctypes
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
ROMDIR = "/usr/share/spectrum-roms"

# Timeouts in seconds: generous, since a loaded host may be slow; a passing run never waits them out.
START_TIMEOUT = 30
SCREEN_TIMEOUT = 30
SETTLE_READINGS = 20  # readings of a changing screen before its text is taken as it stands
EXIT_TIMEOUT = 30

# The title while the main loop stands still: no picture drawn in the last second.
STILL_TITLE = "VOST : 0 fps"

# Characters that the Spectrum types with SYMBOL SHIFT (left Control) and a key.
SYMBOLS = {
    '!': '1', '@': '2', '#': '3', '$': '4', '%': '5', '&': '6', "'": '7', '(': '8', ')': '9',
    '_': '0', '<': 'r', '>': 't', ';': 'o', '"': 'p', '^': 'h', '-': 'j', '+': 'k', '=': 'l',
    ':': 'z', '?': 'c', '/': 'v', '*': 'b', ',': 'n', '.': 'm',
}

# Characters typed with the host's own key for them on the US layout (Xvfb's), with Shift where
# the key needs it, for the tests of punctuation as the PC keyboard types it.
HOST_SYMBOLS = {
    "'": ('apostrophe', None), '"': ('apostrophe', 'Shift_L'), ';': ('semicolon', None),
    ':': ('semicolon', 'Shift_L'), ',': ('comma', None), '<': ('comma', 'Shift_L'),
    '.': ('period', None), '>': ('period', 'Shift_L'), '/': ('slash', None), '?': ('slash', 'Shift_L'),
    '-': ('minus', None), '_': ('minus', 'Shift_L'), '=': ('equal', None), '+': ('equal', 'Shift_L'),
}

# Bytes of "vost.cfg": model (0 = 48K, 1 = 128K), sound (0/1), video mode (0-3), then the switches
# sound chip, Kempston joystick, fast loading and auto-play (0/1 each), then exact machine, border,
# scanlines (0/1 each), window size (0: as the video mode; 1-4) and auto-record (0/1), then three
# bytes held for a later version's settings (rewind, high-quality sound, stereo), and save power (0/1).
MODEL_48K, MODEL_128K = 0, 1
SWITCH_DEFAULTS = (0, 0, 1, 1)
LATER_DEFAULTS = (0, 0, 1, 0, 1)
RESERVED_DEFAULTS = (1, 0, 0)


def saved_config(model, sound, mode, switches=SWITCH_DEFAULTS, later=LATER_DEFAULTS, save_power=0):
    """The "vost.cfg" the program writes for these settings."""
    return bytes([model, sound, mode, *switches, *later, *RESERVED_DEFAULTS, save_power])
SCREEN_SIZES = {0: (256, 192), 1: (512, 384)}
BORDER_WIDTH, BORDER_HEIGHT = 32, 24  # the border's width at the sides and its height above and below


def picture_place(width):
    """Where a window of this width shows the Spectrum's picture: (left, top, size). A window with
    the border is 320 pixels wide times its size, one without 256 times its size; the first row of
    each picture line is drawn with scanlines on or off."""
    if width % 320 == 0:
        scale = width // 320
        return BORDER_WIDTH * scale, BORDER_HEIGHT * scale, scale
    return 0, 0, max(1, width // 256)


def testdata(part, *path):
    """A path in the shared test data: in the folder VOST_TESTDATA names, or else in the one beside
    the checkout. Where its part ("software") is absent, the test is skipped with one line naming
    the folder it needs."""
    folder = os.path.join(os.environ.get("VOST_TESTDATA") or
                          os.path.join(os.path.dirname(REPO), "shared", "testdata"), part)
    if not os.path.isdir(folder):
        raise unittest.SkipTest("needs the test data folder %s (VOST_TESTDATA names another)" % folder)
    return os.path.join(folder, *path)


def vost_binary():
    return os.environ.get("VOST_BINARY", os.path.join(REPO, "build", "vost"))


def read_rom(name):
    with open(os.path.join(ROMDIR, name), "rb") as f:
        return f.read()


def opense_roms():
    """The two ROM images: OpenSE BASIC as the 48K ROM, and the stub before it as the 128K pair."""
    basic = read_rom("opense.rom")
    return basic, read_rom("opense-stub.rom") + basic


def charset():
    """The ROM's own character set at 0x3D00: glyph bytes (and their inverse) to characters."""
    rom = opense_roms()[0]
    glyphs = {}
    for code in range(32, 128):
        glyph = rom[0x3D00 + 8 * (code - 32):0x3D00 + 8 * (code - 31)]
        char = '\u00a9' if code == 127 else chr(code)
        glyphs.setdefault(bytes(glyph), char)
        glyphs.setdefault(bytes(255 - g for g in glyph), char)
    return glyphs


GLYPHS = charset()


# ---- The Spectrum screen layout ----

def pixel_offset(row, column):
    """Offset of the pixel byte of picture row 0-191, byte column 0-31, from the screen start."""
    return 2048 * (row // 64) + 256 * (row % 8) + 32 * ((row // 8) % 8) + column


def attribute_offset(row, column):
    return 6144 + 32 * (row // 8) + column


def screen_start(model, shadow=False):
    """Offset of the screen in "ram.dmp": 0x4000 flat in the 48K model, bank 5 (or 7) in 128K."""
    return 0x4000 if model == MODEL_48K else (7 if shadow else 5) * 0x4000


def sysvar_offset(model, address):
    """Offset in "ram.dmp" of a system variable at 0x5B00-0x7FFF."""
    return address if model == MODEL_48K else 5 * 0x4000 + address - 0x4000


def text_from_cells(cell_bits, first_row=0):
    """24 lines of 32 characters from cell_bits(row, column) -> 8 bytes (None when unreadable);
    lines above first_row are left empty."""
    lines = [''] * first_row
    for row in range(first_row, 24):
        chars = []
        for column in range(32):
            bits = cell_bits(row, column)
            chars.append(GLYPHS.get(bits, '?') if bits is not None else '?')
        lines.append(''.join(chars))
    return lines


CURSOR = '?'  # the editor's cursor cell matches no character of the set
EDITOR_BLANK_ROWS = 3  # the most blank rows that a line deleted back can leave below the editor
OVERRUN = "overrun"


def editor_shows(lines, content):
    """True when the editor at the bottom of the screen holds exactly content, cursor after it.
    Blank lines may follow it: the lower screen keeps the height that a longer line gave it until
    the line is entered, so a line deleted back to fewer rows stands above them."""
    count = (len(content) + 1 + 31) // 32
    held = (content + CURSOR).ljust(32 * count)
    for start in range(24 - count, 24 - count - EDITOR_BLANK_ROWS - 1, -1):
        if ''.join(lines[start:start + count]) == held and not ''.join(lines[start + count:]).strip():
            return True
    return False


def editor_first_row(text):
    """The first screen line the editor can reach for text, with room for a repeating key."""
    return max(0, 23 - (len(text) + 64) // 32)


def editor_state(lines, text):
    """How far the editor has got with text: the number of characters typed right, OVERRUN
    when the last of them came more than once, or None when it shows none of it."""
    for typed in range(len(text), 0, -1):
        for extra in range(1, 64):
            if editor_shows(lines, text[:typed] + text[typed - 1] * extra):
                return OVERRUN
        if editor_shows(lines, text[:typed]):
            return typed
    return 0 if editor_shows(lines, '') else None


def screen_text(ram, model, shadow=False):
    """The text on the screen held in a RAM image, read with the ROM's character set."""
    start = screen_start(model, shadow)

    def cell(row, column):
        return bytes(ram[start + pixel_offset(8 * row + line, column)] for line in range(8))
    return text_from_cells(cell)


# ---- Rendering and PCX ----

def swap_ink_paper(attribute):
    return (attribute & 0x40) | ((attribute >> 3) & 7) | ((attribute & 7) << 3)


def render(ram, model, double, flash, border_colour=0, tape_level=0, shadow=False):
    """The 512 x 384 frame bitmap the program draws for this screen memory, as palette indices."""
    start = screen_start(model, shadow)
    picture = [bytearray(512) for _ in range(384)]
    for row in range(192):
        for column in range(32):
            pixels = ram[start + pixel_offset(row, column)]
            attribute = ram[start + attribute_offset(row, column)]
            if flash and attribute & 0x80:
                attribute = swap_ink_paper(attribute & 0x7F)
            base = 2 * (attribute & 0x7F)
            for bit in range(8):
                value = base + ((pixels >> (7 - bit)) & 1)
                if double:
                    x = 16 * column + 2 * bit
                    picture[2 * row][x] = picture[2 * row][x + 1] = value
                else:
                    picture[row][8 * column + bit] = value
        if not double:
            picture[row][256] = picture[row][257] = 2 * border_colour + 1
            picture[row][258] = picture[row][259] = picture[row][260] = 255 if tape_level else 0
    return [bytes(line) for line in picture]


def read_pcx(data):
    """An 8-bit PCX image: (lines of palette indices, palette as 256 (r, g, b))."""
    assert data[0] == 10 and data[2] == 1 and data[3] == 8, "not an 8-bit RLE PCX"
    xmin, ymin, xmax, ymax = (int.from_bytes(data[i:i + 2], "little") for i in (4, 6, 8, 10))
    planes, bytes_per_line = data[65], int.from_bytes(data[66:68], "little")
    assert planes == 1
    width, height = xmax - xmin + 1, ymax - ymin + 1
    position, lines = 128, []
    for _ in range(height):
        line = bytearray()
        while len(line) < bytes_per_line:
            value = data[position]
            position += 1
            if value >= 0xC0:
                line += bytes([data[position]]) * (value & 0x3F)
                position += 1
            else:
                line.append(value)
        lines.append(bytes(line[:width]))
    assert data[-769] == 12, "no 256-colour palette"
    colours = data[-768:]
    palette = [tuple(colours[3 * i:3 * i + 3]) for i in range(256)]
    return lines, palette


# ---- Processes ----

def die_with_parent():
    """Run in a child before it starts: it gets SIGTERM when the test process ends, however that
    happens, so that no X server or emulator outlives a killed test."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Xvfb:
    """An X server of the test's own on a free display number."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-r"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class X11:
    """A connection of the test's own to the X server, to read a window's pixels cheaply."""

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    ALL_PLANES = (1 << 64) - 1
    Z_PIXMAP = 2

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XGetImage.restype = ctypes.POINTER(self.Image)
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.lib.XDestroyImage.argtypes = [ctypes.POINTER(self.Image)]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        self.lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        # Xlib's own handler ends the process on an error, such as reading a window that a mode
        # change has just unmapped; this one lets the call fail and the caller look again.
        self.lib.XSetErrorHandler.argtypes = [self.ERROR_HANDLER]
        self.ignore_errors = self.ERROR_HANDLER(lambda display, event: 0)
        self.lib.XSetErrorHandler(self.ignore_errors)
        # The server may still be starting: it has told its number, not that it takes clients.
        deadline = time.monotonic() + START_TIMEOUT
        self.display = self.lib.XOpenDisplay(display.encode())
        while not self.display:
            if time.monotonic() > deadline:
                raise RuntimeError("cannot open display " + display)
            time.sleep(0.1)
            self.display = self.lib.XOpenDisplay(display.encode())

    def keyboard(self):
        """XTest, to press and let go keys with no program started for each, so that a key is let
        go as soon as its effect shows."""
        if not hasattr(self, "xtst"):
            self.xtst = ctypes.CDLL("libXtst.so.6")
            self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
            self.lib.XStringToKeysym.restype = ctypes.c_ulong
            self.lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
            self.lib.XKeysymToKeycode.restype = ctypes.c_ubyte
            self.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        return self.xtst

    def focus(self):
        """The window that has the keyboard focus."""
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.lib.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def set_focus(self, window):
        REVERT_TO_PARENT, CURRENT_TIME = 2, 0
        self.lib.XSetInputFocus(self.display, window, REVERT_TO_PARENT, CURRENT_TIME)
        self.lib.XSync(self.display, 0)

    def key(self, name, down):
        """Presses (down) or lets go a key by its X name, such as "p", "Shift_L" or "Return"."""
        xtst = self.keyboard()
        code = self.lib.XKeysymToKeycode(self.display, self.lib.XStringToKeysym(name.encode()))
        if not code:
            raise AssertionError("no key for %r" % name)
        xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.lib.XSync(self.display, 0)

    def size(self, window):
        root, x, y, width, height, border, depth = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int(),
                                                   ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(),
                                                   ctypes.c_uint())
        self.lib.XGetGeometry(self.display, window, *(ctypes.byref(v) for v in
                                                      (root, x, y, width, height, border, depth)))
        return width.value, height.value

    def grab(self, window):
        """(width, height, RGB bytes row by row) of the window; nothing (0, 0, b"") while it
        cannot be read."""
        width, height = self.size(window)
        image = self.lib.XGetImage(self.display, window, 0, 0, width, height, self.ALL_PLANES,
                                   self.Z_PIXMAP) if width and height else None
        if not image:
            return 0, 0, b""
        pitch, bits = image.contents.bytes_per_line, image.contents.bits_per_pixel
        data = ctypes.string_at(image.contents.data, pitch * height)
        self.lib.XDestroyImage(image)
        if bits != 32:
            raise AssertionError("the X server's screen is not 24-bit true colour")
        # Each pixel is blue, green, red and a pad byte (the test's server is little-endian).
        rows = b''.join(data[y * pitch:y * pitch + 4 * width] for y in range(height))
        rgb = bytearray(3 * width * height)
        rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]
        return width, height, bytes(rgb)

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None


class Result:
    """What a run left behind."""

    def __init__(self, workdir, stdout, stderr, returncode):
        self.stdout, self.stderr, self.returncode = stdout, stderr, returncode
        self.ram = self._read(workdir, "ram.dmp")
        self.pcx = self._read(workdir, "spec.pcx")
        self.config = self._read(workdir, "vost.cfg")

    @staticmethod
    def _read(workdir, name):
        path = os.path.join(workdir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    @property
    def model(self):
        return MODEL_128K if len(self.ram) == 0x20000 else MODEL_48K

    def screen_text(self):
        return screen_text(self.ram, self.model)

    def last_border(self):
        """The border colour of the last "Border now" line (0, the power-on value, if none)."""
        found = re.findall(r"^Border now (\d+)$", self.stdout, re.M)
        return int(found[-1]) if found else 0


class Vost:
    """One run of the program in a fresh working directory under a fresh X server.

    Use as a context manager: entering starts Xvfb and the program and waits for its window;
    leaving stops the program with F10 (if it still runs) and the X server, and fills `result`.
    """

    def __init__(self, config=None, asoundrc=None, binary=None, args=(), stdin=None, file_size_limit=None):
        self.binary = binary or vost_binary()
        self.args = list(args)
        self.stdin = stdin  # subprocess.PIPE to write to the program's standard input
        self.file_size_limit = file_size_limit
        self.base = tempfile.mkdtemp(prefix="vost-e2e-")
        self.workdir = os.path.join(self.base, "run")
        self.home = os.path.join(self.base, "home")
        os.makedirs(self.workdir)
        os.makedirs(self.home)
        rom48, rom128 = opense_roms()
        self._write("48.rom", rom48)
        self._write("128.rom", rom128)
        if config is not None:
            self._write("vost.cfg", bytes(config))
        # Sound goes where the test says; without a word from it, to a device that does not exist,
        # so that no test depends on the host's sound.
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(asoundrc if asoundrc is not None else 'pcm.!default { type hw card 99 }\n')
        self.result = None
        self.xvfb = None
        self.x11 = None
        self.process = None
        self.window = None

    def _write(self, name, data):
        with open(os.path.join(self.workdir, name), "wb") as f:
            f.write(data)

    # -- life cycle --

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, trace):
        self.close()
        return False

    def start(self):
        self.xvfb = Xvfb()
        self.x11 = X11(self.xvfb.display)
        self.env = dict(os.environ, DISPLAY=self.xvfb.display, HOME=self.home)
        # stdbuf works by preloading a library; a sanitizer build would refuse to start after it.
        self.env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                          "verify_asan_link_order=0"]))
        self.stdout_path = os.path.join(self.base, "stdout.txt")
        self.stderr_path = os.path.join(self.base, "stderr.txt")
        self.started = time.monotonic()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            # Line-buffered, so that lines show while the program runs.
            self.process = subprocess.Popen(["stdbuf", "-oL", self.binary, *self.args], cwd=self.workdir,
                                            env=self.env, stdin=self.stdin, stdout=out, stderr=err,
                                            preexec_fn=self._prepare_child)
        self.window = self._find_window()

    def _prepare_child(self):
        """In the program's process before it starts: it ends with the test, and with a file size
        limit, a write past it fails as on a full disk (the signal the kernel sends then ignored)."""
        die_with_parent()
        if self.file_size_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.file_size_limit, resource.RLIM_INFINITY))

    def _find_window(self):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            self._check_running()
            found = subprocess.run(["xdotool", "search", "--name", "^VOST"], env=self.env,
                                   capture_output=True, text=True)
            if found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.1)
        raise AssertionError("no VOST window within %d s; stderr:\n%s" % (START_TIMEOUT, self.stderr()))

    def _check_running(self):
        if self.process.poll() is not None:
            raise AssertionError("vost ended with status %d; stderr:\n%s"
                                 % (self.process.returncode, self.stderr()))

    def stop(self):
        """Holds F10 until the program exits, and collects what it left."""
        if self.process.poll() is None:
            self.keys("keydown", "F10")
            try:
                self.process.wait(EXIT_TIMEOUT)
            finally:
                self.keys("keyup", "F10", check=False)
        self.stopped = time.monotonic()
        self.result = Result(self.workdir, self.stdout(), self.stderr(), self.process.returncode)
        return self.result

    def close(self):
        try:
            if self.process is not None and self.result is None:
                if self.xvfb is not None and self.process.poll() is None:
                    try:
                        self.stop()
                    except subprocess.TimeoutExpired:
                        pass
                if self.process.poll() is None:
                    self.process.kill()
                    self.process.wait()
        finally:
            if self.x11 is not None:
                self.x11.close()
                self.x11 = None
            if self.xvfb is not None:
                self.xvfb.stop()
                self.xvfb = None
        if self.result is not None and self.result.returncode == 0 and not os.environ.get("VOST_E2E_KEEP"):
            shutil.rmtree(self.base, ignore_errors=True)

    # -- output --

    def stdout(self):
        with open(self.stdout_path, errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def wait_until(self, what, condition, timeout=SCREEN_TIMEOUT, poll=0.1):
        """Polls condition() until it gives a true value, which it returns."""
        deadline = time.monotonic() + timeout
        while True:
            self._check_running()
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s" % what)
            time.sleep(poll)

    def wait_for_output(self, line, timeout=SCREEN_TIMEOUT):
        self.wait_until("output line %r" % line, lambda: line in self.stdout().splitlines(), timeout)

    # -- the window --

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, check=check,
                              capture_output=True, text=True).stdout

    def title(self):
        return self.xdotool("getwindowname", self.window, check=False).strip()

    def geometry(self):
        return self.x11.size(int(self.window))

    def screenshot(self):
        """The window's pixels: (width, height, RGB bytes row by row)."""
        return self.x11.grab(int(self.window))

    def window_text(self, first_row=0):
        """The text the window shows, read cell by cell with the ROM's character set (from
        first_row down: the editor's lines are quicker to read alone)."""
        width, height, rgb = self.screenshot()
        left, top, scale = picture_place(width)

        def colour(x, y):
            at = 3 * ((top + y * scale) * width + left + x * scale)
            return rgb[at:at + 3]

        def cell(row, column):
            colours = [[colour(8 * column + x, 8 * row + y) for x in range(8)] for y in range(8)]
            distinct = {c for line in colours for c in line}
            if len(distinct) == 1:
                return bytes(8)
            if len(distinct) != 2:
                return None
            first = colours[0][0]
            return bytes(sum(0x80 >> x for x in range(8) if line[x] != first) for line in colours)
        return text_from_cells(cell, first_row)

    def wait_for_text(self, text, timeout=SCREEN_TIMEOUT, present=True):
        """Waits until the window shows (or, with present=False, no longer shows) the text."""
        seen = []

        def shown():
            seen[:] = self.window_text()
            return (text in ''.join(seen)) == present
        try:
            self.wait_until("%r %s the screen" % (text, "on" if present else "off"), shown, timeout)
        except AssertionError as error:
            raise self.failure(error, seen) from None

    def failure(self, what, lines):
        """An assertion error for what went wrong, with the screen's text and the program's last
        lines of output."""
        return AssertionError("%s; the screen shows:\n%s\nand the program's last lines of output:\n%s"
                              % (what, '\n'.join(lines), '\n'.join(self.stdout().splitlines()[-8:])))

    # -- keys --

    def keys(self, *args, check=True):
        """Runs xdotool key commands, giving the window the focus first if it has lost it: a
        mode change can take it away, and without a window manager nothing gives it back.
        (Focusing it when it has the focus already is not harmless: Allegro lets go of every
        key on the focus change, and may handle that after the key press.)"""
        if self.x11.focus() != int(self.window):
            self.x11.set_focus(int(self.window))
        return self.xdotool(*args, check=check) if args else None

    def press(self, key, until, modifier=None, what=None, dialog=False):
        """Presses a key (with a modifier held around it) and holds it until until() gives a true
        value: the program reads the keys held, not the presses, so a key let go before it looked
        would be lost.

        A change of video mode can take the focus from the window, and Allegro lets go of every
        key then. Should the focus go while the key is held, it is given back and the key let go
        and pressed again: the X server sends no press for a key it has down already.

        A key that is down when the main loop comes back from a dialog or a hot key stays unseen
        until it is let go, so a key for the Spectrum is pressed only once the title shows the loop
        drawing pictures again. A key for one of Allegro's dialogs (dialog=True: the menu, the file
        selector, an alert) is pressed at once, and held until the dialog has acted on it."""
        held = [modifier, key] if modifier else [key]
        if not dialog:
            self.wait_until("pictures before %s" % key, self.showing_pictures)

        def press_all():
            if self.x11.focus() != int(self.window):
                self.x11.set_focus(int(self.window))
            for name in held:
                self.x11.key(name, True)

        def release_all():
            for name in reversed(held):
                self.x11.key(name, False)

        def held_until():
            if self.x11.focus() != int(self.window):
                release_all()
                press_all()
            return until()
        press_all()
        try:
            return self.wait_until(what or "the program to see %s" % key, held_until, poll=0.01)
        finally:
            release_all()

    def tap(self, key):
        """Presses and lets go a key at once, for the soak run's deliberately short presses."""
        self.keys("key", key)

    def pictures_per_second(self):
        """The drawing rate the title reports, or None before its first report. While a tape plays
        its place follows the rate."""
        match = re.match(r"VOST : (\d+) fps", self.title())
        return int(match.group(1)) if match else None

    def standing_still(self):
        return self.pictures_per_second() == 0

    def showing_pictures(self):
        return bool(self.pictures_per_second())

    def second_of_pictures(self):
        """A condition that holds once the title has reported a whole second, begun after this
        call, in which the main loop drew pictures: it changes once as that second starts and
        again as it ends."""
        titles = [self.title()]

        def reported():
            title = self.title()
            if title != titles[-1]:
                titles.append(title)
            return len(titles) >= 3 and self.showing_pictures()
        return reported

    def hot_key(self, key):
        """Holds a hot key that the main loop waits to see let go (F3, F4, F6, F7, F8, F11) until
        the loop has seen it: it then stands still, and the title reports a second without a
        picture. First the pictures must be there, since an earlier standstill may still show."""
        self.wait_until("pictures before %s" % key, self.showing_pictures)
        self.press(key, self.standing_still, what="%s to stop the pictures" % key)

    def hold_until(self, key, what, condition):
        """Holds a key down until condition() holds, so that the program has surely seen it."""
        return self.press(key, condition, what=what)

    def char_key(self, char, host_symbols=False):
        """The key and the modifier that type a character: punctuation as the Spectrum types it,
        with SYMBOL SHIFT, or with host_symbols as the host's keyboard types it."""
        if char == ' ':
            return "space", None
        if host_symbols and char in HOST_SYMBOLS:
            return HOST_SYMBOLS[char]
        if char in SYMBOLS:
            return SYMBOLS[char], "Control_L"
        if char.isupper():
            return char.lower(), "Shift_L"
        return char, None

    def type_line(self, text, enter=True, host_symbols=False):
        """Types a line of BASIC into the editor and enters it (or leaves it there). Punctuation
        goes in as the Spectrum types it, with SYMBOL SHIFT, or with host_symbols as the host's
        keyboard types it.

        Each key is held until the editor changes, and let go for a second of pictures before it
        is pressed again. A loaded host may hold it long enough for the
        ROM to repeat it, so the editor line is read back after every key: a repeated character,
        or anything else that went wrong, is deleted, until the line reads exactly as given.
        """
        deadline, best, previous = time.monotonic() + SCREEN_TIMEOUT, 0, None
        first_row = editor_first_row(text)
        while True:
            lines = self.settled_text(first_row)
            if editor_shows(lines, text):
                break
            state = editor_state(lines, text)
            if isinstance(state, int) and state > best: # progress: the timeout starts again
                deadline, best = time.monotonic() + SCREEN_TIMEOUT, state
            if time.monotonic() > deadline:
                raise self.failure("cannot type %r" % text, lines)
            if not isinstance(state, int):
                # A repeat, or a line gone wrong: DELETE, held (and repeating) until the editor
                # has changed and what is left is a start of the text. On what the start-up left,
                # any key clears it first.
                def deleted(before=lines):
                    now = self.window_text(first_row)
                    return now != before and isinstance(editor_state(now, text), int)
                try:
                    self.press("0", deleted, "Shift_L", "the editor to hold a start of %r" % text)
                except AssertionError as error:
                    raise self.failure(error, self.window_text(first_row)) from None
                previous = ("0", "Shift_L")
                continue
            key, modifier = self.char_key(text[state], host_symbols)
            if (key, modifier) == previous:
                # The ROM takes a key as pressed anew only once it has seen it let go for a few
                # frames; until then it is the same key held, which repeats.
                self.wait_until("a second of pictures with %s let go" % key, self.second_of_pictures())
            self.press(key, lambda: self.window_text(first_row) != lines, modifier)
            previous = (key, modifier)
        if enter:
            self.enter(text)

    def settled_text(self, first_row=0):
        """The window's text once two readings, a few frames apart, agree: the ROM redraws the
        editor's line over some frames, and a picture drawn in between shows it half done. A
        screen that keeps changing (a program printing there) gives its last reading."""
        lines = self.window_text(first_row)
        for _ in range(SETTLE_READINGS):
            time.sleep(0.06)
            again = self.window_text(first_row)
            if again == lines:
                break
            lines = again
        return lines

    def enter(self, text):
        """Holds ENTER until the editor holds neither the line nor any part of it: a line changed
        by a late key shows a part of it, and is not entered yet. Each look is a single reading,
        so that ENTER is let go soon after the line has gone: held on, it would repeat, and ENTER
        on an empty line clears the screen for a listing."""
        first_row = editor_first_row(text)
        self.press("Return", lambda: editor_state(self.window_text(first_row), text) in (None, 0),
                   what="the line %r to be entered" % text)
