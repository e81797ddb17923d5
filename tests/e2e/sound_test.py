"""End-to-end tests of the sound's steadiness: a long held BEEP captured through the real ALSA
driver, at the device's own pace, must keep its period from start to end. A frame's sound lost,
played twice or late shows as a period cut short or stretched."""

import os
import statistics
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from running_test import START_TEXT, PacedCapture, level_changes, tempfile_fifo  # noqa: E402
from vost_e2e import MODEL_128K, Vost, die_with_parent, saved_config  # noqa: E402

NOTE = "beep 10,12"    # ten seconds of the C above middle C, 523 Hz
NOTE_LENGTH = 10.0
CHECKED_FROM, CHECKED_TO = 1.0, 9.5  # seconds into the note
TOLERANCE = 0.30       # largest departure of one period from the note's own


def note_start(changes, rate):
    """The first change from which the wave keeps changing at least 50 times a second for a
    second: the note, not the key click before it."""
    run = rate // 50
    for i in range(len(changes) - 100):
        if all(changes[j + 1] - changes[j] < run for j in range(i, i + 100)):
            return changes[i]
    raise AssertionError("no held note in the captured sound")


def period_faults(samples, rate):
    """The periods of the note between CHECKED_FROM and CHECKED_TO that depart from its median
    period by more than TOLERANCE, as (seconds into the note, period / median), and the largest
    departure seen."""
    changes = level_changes(samples, rate)
    start = note_start(changes, rate)
    first, last = start + CHECKED_FROM * rate, start + CHECKED_TO * rate
    if changes[-1] < last:
        raise AssertionError("the note ends %.2f s after its start" % ((changes[-1] - start) / rate))
    window = [c for c in changes if first <= c <= last]
    # From one change to the next but one: a whole period, whichever edge it starts on.
    periods = [(window[i], window[i + 2] - window[i]) for i in range(len(window) - 2)]
    median = statistics.median(period for _, period in periods)
    ratios = [(round((at - start) / rate, 3), round(period / median, 3)) for at, period in periods]
    faults = [(at, ratio) for at, ratio in ratios if abs(ratio - 1) > TOLERANCE]
    worst = max(abs(ratio - 1) for _, ratio in ratios)
    return faults, worst


def paced_seconds(capture):
    """Seconds of sound the capture has read at the device's pace so far."""
    if capture.paced_from is None:
        return 0
    return (len(capture.data) - capture.paced_from) / int.from_bytes(capture.header[28:32], "little")


def capture_note(test, config=(MODEL_128K, 1, 0)):
    """Plays NOTE with sound on (in config), captured at the device's pace; returns its samples and rate.

    While the note plays the test only counts what the capture has read: reading the screen
    would take the processor (and Python's lock) from the capture's reader, and a reader that
    falls behind makes the mixer catch up in bursts, which no sound card does."""
    with tempfile_fifo() as fifo:
        capture = PacedCapture(fifo)
        asoundrc = 'pcm.!default { type file slave.pcm "null" file "%s" format "wav" }\n' % fifo
        with Vost(config=config, asoundrc=asoundrc) as vost:
            vost.wait_for_text(START_TEXT)
            vost.type_line(NOTE, enter=False)
            capture.pace()
            vost.enter(NOTE)
            vost.wait_until("the note and a second after it",
                            lambda: paced_seconds(capture) > NOTE_LENGTH + 1.5, timeout=NOTE_LENGTH + 30)
            capture.drain()
            vost.wait_for_text("OK, 0:1")
            result = vost.stop()
        test.assertNotIn("Sound is unavailable", result.stderr)
        return capture.finish()


class busy_process:
    """Another process that keeps a processor busy for as long as it runs."""

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                        preexec_fn=die_with_parent)
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()


class HeldNote(unittest.TestCase):
    def assert_steady(self, samples, rate):
        faults, worst = period_faults(samples, rate)
        self.assertEqual(faults, [], "periods cut or stretched (seconds into the note, period / "
                                     "median); largest departure %.1f%%" % (100 * worst))

    def test_held_note_keeps_its_period(self):
        self.assert_steady(*capture_note(self))

    def test_held_note_keeps_its_period_beside_a_busy_process(self):
        with busy_process():
            samples, rate = capture_note(self)
        self.assert_steady(samples, rate)

    def test_held_note_keeps_its_period_with_save_power_beside_a_busy_process(self):
        # The loop waits for the timer between frames and feeds the stream once a tick.
        with busy_process():
            samples, rate = capture_note(self, saved_config(MODEL_128K, 1, 0, save_power=1))
        self.assert_steady(samples, rate)


if __name__ == "__main__":
    unittest.main()
