"""The monitor end to end: commands piped into the real program under Xvfb.

The machine starts from a snapshot of a small program that changes the border once a frame (so
standard output shows it running) and waits for each frame's interrupt with HALT:

    8000 EI
    8001 HALT          <- the loop
    8002 INC A
    8003 AND 07h
    8005 OUT (0FEh),A
    8007 JR 8001h

with interrupt mode 2 through a vector at 90FFh to A000h: EI; RET.
"""

import os
import struct
import subprocess
import tempfile
import unittest

from vost_e2e import MODEL_48K, Vost, saved_config, vost_binary

LOOP = bytes([0xFB, 0x76, 0x3C, 0xE6, 0x07, 0xD3, 0xFE, 0x18, 0xF8])


def loop_snapshot():
    """A 48K SNA file: the registers, then RAM from 4000h, with PC on the stack."""
    ram = bytearray(0xC000)
    ram[0x8000 - 0x4000:0x8000 - 0x4000 + len(LOOP)] = LOOP
    ram[0x90FF - 0x4000:0x9101 - 0x4000] = bytes([0x00, 0xA0])
    ram[0xA000 - 0x4000:0xA002 - 0x4000] = bytes([0xFB, 0xC9])
    ram[0xEFFE - 0x4000:0xF000 - 0x4000] = bytes([0x00, 0x80])
    header = struct.pack("<B4H5H4BHBB", 0x90, 0, 0, 0, 0,  # I, HL', DE', BC', AF'
                         0, 0, 0, 0x5C3A, 0,                   # HL, DE, BC, IY, IX
                         0x04, 0, 0, 0,                        # IFF2 on, R, F, A
                         0xEFFE, 2, 7)                         # SP, IM 2, border
    return header + bytes(ram)


class Monitor(unittest.TestCase):
    def run_monitor(self, save_power=0):
        vost = Vost(config=saved_config(MODEL_48K, 0, 0, save_power=save_power), args=["--monitor", "loop.sna"],
                    stdin=subprocess.PIPE)
        vost._write("loop.sna", loop_snapshot())
        return vost

    def send(self, vost, *lines):
        vost.process.stdin.write("".join(line + "\n" for line in lines).encode())
        vost.process.stdin.flush()

    def border_lines(self, vost):
        return sum(line.startswith("Border now") for line in vost.stdout().splitlines())

    def test_script_breaks_at_the_loop_looks_inside_and_goes_on(self):
        with self.run_monitor() as vost:
            self.send(vost, "break 8002", "cont", "regs", "poke 9000 12 34", "mem 9000 2", "bogus", "step",
                      "cont", "dis pc 2")
            vost.wait_until("the second stop's listing", lambda: vost.stderr().count("8003  E6 07") >= 2)
            self.send(vost, "quit")
            vost.process.stdin.close()
            self.assertEqual(vost.process.wait(30), 0)
            result = vost.stop()
        said = result.stderr.splitlines()
        start = said.index("monitor: commands on standard input, help lists them")
        self.assertEqual(said[start + 1:start + 3], ["stopped at the start: the script's commands come first",
                                     "8000  FB           EI"])
        first = said.index("1: break 8002")
        expected = [
            "break 1",
            "8002  3C           INC A",
            None,  # regs, first line: checked below
            None,
            None,
            "9000  12 34" + " " * 44 + ".4",
            "error: unknown command 'bogus' (help lists them)",
            "8002  3C           INC A",
            "8003  E6 07        AND 07h",
            "break 1",
            "8002  3C           INC A",
            "8002  3C           INC A",
            "8003  E6 07        AND 07h",
        ]
        got = said[first + 1:first + 1 + len(expected)]
        for index, line in enumerate(expected):
            if line is not None:
                self.assertEqual(got[index], line, "\n".join(said))
        self.assertRegex(got[2], r"^PC=8002 SP=F000 AF=[0-9A-F]{4} BC=0000 DE=0000 HL=0000 IX=0000 IY=5C3A$")
        self.assertRegex(got[3], r"^AF'=0000 BC'=0000 DE'=0000 HL'=0000 I=90 R=[0-9A-F]{2} IM=2 IFF1=1 IFF2=1$")
        self.assertRegex(got[4], r"^flags [-SZ5H3PNC]{8}  T-state \d+  frame \d+  paging 00  model 48K$")
        # The Parts' lines stay on standard output: the border, and the registers at the end.
        self.assertIn("Border now", result.stdout)
        self.assertIn("PC =8002", result.stdout)
        self.assertNotIn("break", result.stdout)

    def test_end_of_input_leaves_the_machine_running(self):
        with self.run_monitor() as vost:
            self.send(vost, "break 8002", "cont", "regs")
            vost.wait_until("the stop", lambda: "PC=8002" in vost.stderr())
            stopped_at = self.border_lines(vost)
            vost.process.stdin.close()
            vost.wait_until("the end of input", lambda: "monitor: end of input; the machine runs on" in vost.stderr())
            vost.wait_until("the border changing again", lambda: self.border_lines(vost) > stopped_at + 2)
            result = vost.stop()
        self.assertEqual(result.returncode, 0)

    def test_f9_stops_and_cont_goes_on(self):
        # With save power on too: the loop, waiting for the timer, still reads commands and F9.
        for save_power in (0, 1):
            with self.subTest(save_power=save_power), self.run_monitor(save_power) as vost:
                self.send(vost, "cont")  # a script's machine starts stopped
                vost.wait_until("the border changing", lambda: self.border_lines(vost) > 2)
                vost.hot_key("F9")  # like the other hot keys, it acts once let go
                vost.wait_until("the stop by F9", lambda: "stopped by F9" in vost.stderr())
                stopped_at = self.border_lines(vost)
                self.send(vost, "regs")
                vost.wait_until("the registers", lambda: "PC=" in vost.stderr())
                self.assertEqual(self.border_lines(vost), stopped_at, "the machine stands while stopped")
                self.send(vost, "cont")
                vost.wait_until("the border changing again", lambda: self.border_lines(vost) > stopped_at + 2)
                self.send(vost, "q")
                vost.process.stdin.close()
                self.assertEqual(vost.process.wait(30), 0)

    def test_help_names_the_option_and_a_bad_file_is_refused_before_the_start(self):
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ)
            env.pop("DISPLAY", None)
            done = subprocess.run([vost_binary(), "--help"], cwd=folder, env=env, capture_output=True, text=True,
                                  timeout=30)
            self.assertIn("--monitor", done.stdout)
            with open(os.path.join(folder, "short.sna"), "wb") as f:
                f.write(bytes(100))
            done = subprocess.run([vost_binary(), "--monitor", "short.sna"], cwd=folder, env=env,
                                  capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 1)
            self.assertIn("short.sna: 100 bytes", done.stderr)
            self.assertEqual(os.listdir(folder), ["short.sna"])


if __name__ == "__main__":
    unittest.main()
