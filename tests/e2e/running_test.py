"""The running machine end to end: start-up of both models, typed BASIC, the border report, the
screenshot against the screen memory, the hot keys F3, F4, F5 and F6, the settings file, a long
stall of the host, and the beeper heard through the real ALSA driver.
"""

import array
import os
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vost_e2e import (MODEL_128K, MODEL_48K, SCREEN_SIZES, SCREEN_TIMEOUT, STILL_TITLE, Vost,  # noqa: E402
                      read_pcx, render, saved_config, sysvar_offset)

START_TEXT = "\u00a9 1981 Nine Tiles Networks Ltd"
# A note's level changes in one run at the least (a key click makes a few), and the longest
# steady stretch a stalled host can put inside it.
NOTE_RUN = 20
STALL_GAP = 0.5
FRAMES = 23672      # the ROM's frame counter, three bytes
TICK_RATE = 1193181 / 23860


def boot(vost):
    vost.wait_for_text(START_TEXT)


def frame_count(result):
    at = sysvar_offset(result.model, FRAMES)
    return int.from_bytes(result.ram[at:at + 3], "little")


class StartUp(unittest.TestCase):
    def test_both_models_boot_to_the_prompt_and_leave_their_dumps(self):
        for model, ram_size in ((MODEL_48K, 0x10000), (MODEL_128K, 0x20000)):
            with self.subTest(model=model):
                with Vost(config=[model, 0, 0]) as vost:
                    boot(vost)
                    result = vost.stop()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(result.ram), ram_size)
                self.assertIn(START_TEXT, ''.join(result.screen_text()))
                self.assertEqual(result.config, saved_config(model, 0, 0))
                self.assertRegex(result.stdout, r"(?m)^AF =[0-9A-F]{4} BC =.*\nAF'=.*IR=[0-9A-F]{4}\n"
                                                r".{6}   PC =[0-9A-F]{4} SP =[0-9A-F]{4} \d+ ins IFF1=\d IFF2=\d$")

    def test_settings_file_chooses_model_and_mode_and_is_written_back(self):
        cases = (
            ("48K, windowed high", [MODEL_48K, 0, 1], MODEL_48K, 1, saved_config(0, 0, 1)),
            ("no file: 128K, windowed low", None, MODEL_128K, 0, saved_config(1, 0, 0)),
        )
        for name, config, model, size, written in cases:
            with self.subTest(name):
                with Vost(config=config) as vost:
                    boot(vost)
                    self.assertEqual(vost.geometry(), SCREEN_SIZES[size])
                    result = vost.stop()
                self.assertEqual(result.model, model)
                self.assertEqual(result.config, written)


class Basic(unittest.TestCase):
    def test_typed_line_prints_its_result(self):
        with Vost(config=[MODEL_128K, 0, 0]) as vost:
            boot(vost)
            vost.type_line("print 6*7+1000")
            vost.wait_for_text("1042")
            result = vost.stop()
        self.assertIn("1042", ''.join(result.screen_text()))

    def test_border_command_reports_each_new_colour(self):
        with Vost(config=[MODEL_48K, 0, 0]) as vost:
            boot(vost)
            vost.type_line("border 1")
            vost.wait_for_output("Border now 1")
            vost.type_line("border 6")
            vost.wait_for_output("Border now 6")
            result = vost.stop()
        self.assertEqual(result.last_border(), 6)


class Picture(unittest.TestCase):
    def assert_picture_is_screen_memory(self, result, double):
        """"spec.pcx" is the screen memory of "ram.dmp" drawn in one flash phase, with the strips."""
        lines, palette = read_pcx(result.pcx)
        self.assertEqual((len(lines[0]), len(lines)), (512, 384))
        phases = [flash for flash in (0, 1)
                  if lines == render(result.ram, result.model, double, flash, result.last_border())]
        self.assertEqual(len(phases), 1, "the picture matches no flash phase of the screen memory")
        # Paper then ink of each attribute; the Spectrum's levels 47 and 63 on a 0-255 scale.
        for attribute, paper, ink in ((0x38, (190, 190, 190), (0, 0, 0)),
                                      (0x78, (255, 255, 255), (0, 0, 0)),
                                      (0x0A, (0, 0, 190), (190, 0, 0))):
            self.assertEqual(palette[2 * attribute], paper)
            self.assertEqual(palette[2 * attribute + 1], ink)

    def test_screenshot_is_screen_memory_in_both_sizes(self):
        for model, size in ((MODEL_48K, 0), (MODEL_128K, 1)):
            with self.subTest(model=model, size=size):
                with Vost(config=[model, 0, size]) as vost:
                    boot(vost)
                    vost.type_line("border 2")
                    vost.wait_for_output("Border now 2")
                    vost.type_line('print bright 1;"AB";flash 1;"CD";bright 0;"EF"')
                    vost.wait_for_text("ABCDEF")
                    result = vost.stop()
                attributes = set(result.ram[0x5800 if model == MODEL_48K else 0x5800 + 0x10000:][:768])
                self.assertTrue({0x78, 0xF8, 0xB8} <= attributes, "bright, flashing bright and flashing cells")
                self.assert_picture_is_screen_memory(result, double=size == 1)


class HotKeys(unittest.TestCase):
    def test_f3_stops_the_machine_and_drops_the_time_held(self):
        with Vost(config=[MODEL_48K, 0, 0]) as vost:
            boot(vost)
            vost.keys("keydown", "F3")
            try:
                # A whole second without a picture: the loop stands in the wait for release.
                vost.wait_until("no pictures while F3 is held", lambda: vost.title() == STILL_TITLE)
                stood_still = time.monotonic()
                time.sleep(8)
            finally:
                vost.keys("keyup", "F3")
            released = time.monotonic()
            vost.wait_until("pictures again", vost.showing_pictures)
            vost.type_line("print 12321")
            vost.wait_for_text("12321")
            result = vost.stop()
        running = vost.stopped - vost.started - (released - stood_still)
        # Had the held time been caught up, some 400 frames more would have run.
        self.assertLessEqual(frame_count(result), TICK_RATE * running + 25)

    def test_f5_resets_the_machine(self):
        with Vost(config=[MODEL_48K, 0, 0]) as vost:
            boot(vost)
            vost.type_line("print 12321")
            vost.wait_for_text("12321")
            # F5 resets on every pass of the main loop while it is held, and the reset shows only
            # once it is let go: it is held until the title has reported a whole second of
            # pictures, each drawn by a pass that saw it.
            vost.press("F5", vost.second_of_pictures(), what="a second of pictures with F5 held")
            vost.wait_for_text("12321", present=False)
            boot(vost)
            result = vost.stop()
        text = ''.join(result.screen_text())
        self.assertIn(START_TEXT, text)
        self.assertNotIn("12321", text)

    def test_f6_switches_size_without_saving_it(self):
        with Vost(config=[MODEL_128K, 0, 0]) as vost:
            boot(vost)
            self.assertEqual(vost.geometry(), SCREEN_SIZES[0])
            vost.hot_key("F6")
            vost.wait_until("the double-size window", lambda: vost.geometry() == SCREEN_SIZES[1])
            boot(vost)
            result = vost.stop()
        self.assertEqual(result.config, saved_config(1, 0, 0))
        lines, _ = read_pcx(result.pcx)
        self.assertTrue(any(lines == render(result.ram, result.model, True, flash) for flash in (0, 1)),
                        "the picture is not the double-size screen memory")


class Stall(unittest.TestCase):
    STALL = 12            # seconds the host keeps the program from running: 600 frames owed
    MOST_CAUGHT_UP = 250  # frames of it run afterwards

    def test_long_stall_is_caught_up_for_five_seconds_only(self):
        with Vost(config=[MODEL_48K, 0, 0]) as vost:
            boot(vost)
            vost.process.send_signal(signal.SIGSTOP)
            try:
                time.sleep(self.STALL)
            finally:
                vost.process.send_signal(signal.SIGCONT)
            # Once the frames owed are run, keys and F10 are answered again, and what the machine
            # ran is the time it was let run and five seconds of the stall, not the whole stall.
            vost.wait_until("a second of pictures after the stall", vost.second_of_pictures())
            vost.type_line("print 12321")
            vost.wait_for_text("12321")
            result = vost.stop()
        running = vost.stopped - vost.started - self.STALL
        self.assertLessEqual(frame_count(result), TICK_RATE * running + self.MOST_CAUGHT_UP + 25)


class Sound(unittest.TestCase):
    def test_without_a_sound_device_the_machine_runs_silent_and_f4_still_switches(self):
        # ALSA's default devices on a card that is not there, as on a host without a sound card:
        # the library has lines of its own to print about each.
        no_card = "defaults.pcm.card 99\ndefaults.ctl.card 99\n"
        with Vost(config=[MODEL_128K, 1, 0], asoundrc=no_card) as vost:
            boot(vost)
            vost.hot_key("F4")
            vost.type_line("print 12321")
            vost.wait_for_text("12321")
            result = vost.stop()
        self.assertEqual(result.stderr.count("Sound is unavailable"), 1, result.stderr)
        self.assertNotIn("ALSA lib", result.stderr) # the driver's probing stays quiet
        self.assertEqual(result.config, saved_config(1, 0, 0))

    def test_beep_is_heard_with_its_pitch_and_length(self):
        """BEEP 1,0 through Allegro's ALSA driver: one second of middle C."""
        def prepare(vost):
            boot(vost)
            vost.type_line("beep 1,0", enter=False)

        def play(vost):
            vost.enter("beep 1,0")
            vost.wait_for_text("OK, 0:1")
        result, frequency, span, played = heard_note([MODEL_128K, 1, 0], prepare, play)
        self.assertNotIn("Sound is unavailable", result.stderr)
        self.assertAlmostEqual(frequency, 261.63, delta=261.63 * 0.02)
        # One second, unless a stall of the host put a gap in it or had some of it dropped.
        self.assertGreater(span, 0.85)
        self.assertLess(played, 1.15)


# ---- Sound capture ----

class tempfile_fifo:
    """A named pipe in a directory of its own, removed afterwards."""

    def __enter__(self):
        self.directory = tempfile.mkdtemp(prefix="vost-sound-")
        self.path = os.path.join(self.directory, "sound.wav")
        os.mkfifo(self.path)
        return self.path

    def __exit__(self, *exc):
        os.unlink(self.path)
        os.rmdir(self.directory)


class PacedCapture:
    """Reads what the ALSA file plugin writes into a pipe. At first it drains the pipe as fast as
    the mixer fills it; once paced, no faster than the sound's byte rate by the clock, so that
    the mixer runs in real time as with a sound card.

    Pacing is kept for the sound under test: the plugin's blocking writes hold Allegro's
    background thread, which also reads the keyboard, so keys are typed before it."""

    def __init__(self, path):
        self.path, self.data, self.header = path, bytearray(), b""
        self.paced_from = self.paced_to = None
        self.paced, self.drained = threading.Event(), threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def pace(self):
        self.paced.set()

    def drain(self):
        """Ends the paced part: from here on the pipe is emptied as fast as it fills, so that
        the keyboard (F10) is read promptly again."""
        self.drained.set()

    def run(self):
        with open(self.path, "rb", buffering=0) as pipe:
            header = b""
            while len(header) < 44:
                chunk = pipe.read(44 - len(header))
                if not chunk:
                    return
                header += chunk
            self.header = header
            byte_rate = int.from_bytes(self.header[28:32], "little")
            while not self.paced.is_set():
                chunk = pipe.read(65536)
                if not chunk:
                    return
                self.data += chunk
            self.paced_from, start = len(self.data), time.monotonic()
            while not self.drained.is_set():
                owed = int((time.monotonic() - start) * byte_rate) - (len(self.data) - self.paced_from)
                if owed > 0:
                    chunk = pipe.read(min(owed, 65536))
                    if not chunk:
                        return
                    self.data += chunk
                time.sleep(0.005)
            self.paced_to = len(self.data)
            while pipe.read(65536):
                pass

    def tone_ended(self):
        samples, rate = self.samples(len(self.data))
        try:
            return len(samples) - note_heard(samples, rate)[1] > rate // 2
        except AssertionError:
            return False

    def finish(self):
        """The first channel's samples of the paced part, as signed ints, and their rate."""
        if self.thread.is_alive() and not self.header:
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)) # no writer came: end the read
        self.thread.join(SCREEN_TIMEOUT)
        if len(self.header) < 44 or self.paced_to is None:
            raise AssertionError("no sound reached the ALSA file plugin")
        return self.samples(self.paced_to)

    def samples(self, end):
        """The first channel's samples from the start of pacing to end, and their rate."""
        if self.paced_from is None:
            return [], 1
        channels = int.from_bytes(self.header[22:24], "little")
        rate = int.from_bytes(self.header[24:28], "little")
        bits = int.from_bytes(self.header[34:36], "little")
        frame = channels * bits // 8
        data = bytes(self.data[self.paced_from // frame * frame:end // frame * frame])
        if bits == 16:
            values = array.array("h")
            values.frombytes(data[:len(data) // 2 * 2])
        else:
            values = [value - 128 for value in data]
        return list(values[::channels]), rate


def heard_note(config, prepare, play):
    """Runs the program with this configuration, its sound going through Allegro's ALSA driver
    into a file of the test's own: a pipe, read at the sound's own byte rate from the time
    prepare(vost) has returned, while play(vost) makes a note. Gives the run's result, and the
    note's frequency, its span and the seconds of it played (note_heard)."""
    with tempfile_fifo() as fifo:
        capture = PacedCapture(fifo)
        asoundrc = ('pcm.!default { type file slave.pcm "null" file "%s" format "wav" }\n' % fifo)
        with Vost(config=config, asoundrc=asoundrc) as vost:
            prepare(vost)
            capture.pace()
            play(vost)
            # The note is still on its way through the mixer's buffers: keep pacing until
            # half a second of sound has followed it.
            vost.wait_until("the note to pass through the mixer", capture.tone_ended)
            capture.drain()
            result = vost.stop()
        samples, rate = capture.finish()
    first, last, frequency, played = note_heard(samples, rate)
    return result, frequency, (last - first) / rate, played


def level_changes(samples, rate):
    """The indices where the wave crosses the middle of its own range. The middle is taken over
    each 1/50 s block, not over the whole capture: the mixer's level while no stream plays lies
    far outside a quiet note's range and would put a single middle outside it. A block whose
    range is under 1/32 of the capture's is steady and has no crossings."""
    block = max(rate // 50, 1)
    steady = (max(samples) - min(samples)) / 32
    changes = []
    for start in range(0, len(samples), block):
        end = min(start + block, len(samples))
        low, high = min(samples[start:end]), max(samples[start:end])
        if high - low <= steady:
            continue
        middle = (high + low) / 2
        changes += [i for i in range(max(start, 1), end)
                    if (samples[i] > middle) != (samples[i - 1] > middle)]
    return changes


def tone_runs(changes, rate):
    """The runs of level changes less than 1/50 s apart, as (first, last, changes): stretches of
    tone with steady stretches between them."""
    runs, start = [], 0
    for i in range(1, len(changes) + 1):
        if i == len(changes) or changes[i] - changes[i - 1] > rate // 50:
            runs.append((changes[start], changes[i - 1], i - start))
            start = i
    return runs


def note_heard(samples, rate):
    """The note in the capture: (first, last, frequency, seconds played). Runs of at least
    NOTE_RUN changes are tone, shorter ones key clicks. Tone runs less than STALL_GAP apart are
    one note: when the host stalls, the mixer holds the level until the sound comes again, and
    the queue drops what came later than its margin. So a stall can lengthen the note's span
    (first to last) by its gap, or shorten what is played of it (the runs) by what was dropped,
    but neither the other way. The frequency is counted inside the runs only."""
    if not samples:
        raise AssertionError("no captured sound")
    runs = [run for run in tone_runs(level_changes(samples, rate), rate) if run[2] >= NOTE_RUN]
    if not runs:
        raise AssertionError("no tone in the captured sound")
    notes, note = [], [runs[0]]
    for run in runs[1:]:
        if run[0] - note[-1][1] > STALL_GAP * rate:
            notes.append(note)
            note = []
        note.append(run)
    notes.append(note)
    note = max(notes, key=lambda group: group[-1][1] - group[0][0])
    half_periods = sum(changes - 1 for _, _, changes in note)
    seconds = sum(last - first for first, last, _ in note) / rate
    return note[0][0], note[-1][1], half_periods / 2 / seconds, seconds


if __name__ == "__main__":
    unittest.main()
