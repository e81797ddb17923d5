"""scripts/run.sh on stub commands: without a display it says at once that it will install and
build but cannot start VOST, builds, and ends with status 1 and one line saying why; with one it
starts VOST. Its build step shows what was compiled and linked, and nothing when all was up to
date. A copy of the script runs in a folder of its own, beside stubs of the scripts it calls
(install-deps.sh, setup-run.sh) and of cmake, which writes down how it was called and prints what
the test gives it.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")

STUB_SCRIPTS = {
    "install-deps.sh": 'echo "install-deps $*" >> "$STUB_LOG"\necho "(install-deps $*)"',
    "setup-run.sh": 'echo "setup-run" >> "$STUB_LOG"',
}
STUB_COMMANDS = {
    "cmake": 'echo "cmake $*" >> "$STUB_LOG"\n'
             'if [ "$1" = --build ]; then\n'
             '  cat "$STUB_BUILD/stdout"; cat "$STUB_BUILD/stderr" >&2; exit "$(cat "$STUB_BUILD/status")"\n'
             'fi',
    "nproc": "echo 2",
}

NOTHING_TO_DO = [
    "Consolidate compiler generated dependencies of target vostfiles",
    "[  9%] Built target vostfiles",
    "[100%] Built target vost",
    "Consolidate compiler generated dependencies of target tap2wav",
    "[ 42%] Built target tap2wav",
]
REBUILT = [
    "Consolidate compiler generated dependencies of target vostula",
    "Scanning dependencies of target vostula",
    "[ 12%] Building CXX object CMakeFiles/vostula.dir/src/ula/tape.cpp.o",
    "[ 30%] Linking CXX static library libvostula.a",
    "[ 30%] Built target vostula",
    "[100%] Linking CXX executable vost",
    "[100%] Built target vost",
]
COMPILER_ERROR = "src/ula/tape.cpp:12:1: error: expected ';' before '}' token"

NOTICE = ("No graphical session here (DISPLAY is not set): VOST will be installed and built, "
          "but cannot start here.")
NO_START = "VOST is built (build/vost) but needs a graphical session to start: run scripts/run.sh in one."
INSTALL = "(install-deps run)"
BUILD_CALL = "cmake --build build -j2 --target vost tap2wav"


class RunScript(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vost-run-")
        self.addCleanup(shutil.rmtree, self.folder)
        scripts = os.path.join(self.folder, "checkout", "scripts")
        os.makedirs(scripts)
        for name in ("run.sh", "quietbuild.sh"):
            shutil.copy(os.path.join(SCRIPTS, name), scripts)
        self.bin = os.path.join(self.folder, "bin")
        os.makedirs(self.bin)
        for folder, stubs in ((scripts, STUB_SCRIPTS), (self.bin, STUB_COMMANDS)):
            for name, body in stubs.items():
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write("#!/bin/bash\n" + body + "\n")
                os.chmod(path, 0o755)
        self.script = os.path.join(scripts, "run.sh")

    def run_script(self, display, build_stdout, build_stderr="", build_status=0):
        build = os.path.join(self.folder, "build-output")
        os.makedirs(build, exist_ok=True)
        for name, text in (("stdout", build_stdout), ("stderr", build_stderr), ("status", str(build_status))):
            with open(os.path.join(build, name), "w") as f:
                f.write(text)
        log = os.path.join(self.folder, "calls")
        if os.path.exists(log):
            os.remove(log)
        env = {"PATH": self.bin + ":/usr/bin:/bin", "STUB_LOG": log, "STUB_BUILD": build}
        env.update(display)
        done = subprocess.run([self.script], env=env, capture_output=True, text=True)
        with open(log) as f:
            return done, f.read().splitlines()

    def test_without_a_display_it_builds_and_says_why_it_stops(self):
        cases = [
            # name, display variables, build output, whether a display is there
            ("no display", {}, NOTHING_TO_DO, False),
            ("empty DISPLAY", {"DISPLAY": ""}, NOTHING_TO_DO, False),
            ("X display", {"DISPLAY": ":0"}, NOTHING_TO_DO, True),
            ("Wayland display", {"WAYLAND_DISPLAY": "wayland-0"}, NOTHING_TO_DO, True),
        ]
        for name, display, build_stdout, shown in cases:
            with self.subTest(name):
                done, calls = self.run_script(display, "\n".join(build_stdout) + "\n")
                self.assertEqual(calls[0], "install-deps run")
                self.assertIn(BUILD_CALL, calls)
                if shown:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(calls[-1], "setup-run")
                    self.assertEqual(done.stdout.splitlines(), [INSTALL])
                    self.assertEqual(done.stderr, "")
                else:
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertNotIn("setup-run", calls)
                    # The notice comes before anything is installed.
                    self.assertEqual(done.stdout.splitlines(), [NOTICE, INSTALL])
                    self.assertEqual(done.stderr.splitlines(), [NO_START])

    def test_build_step_shows_only_what_it_compiled_and_linked(self):
        cases = [
            # name, build output, compiler's output, build status, lines shown after the install
            ("nothing to do", NOTHING_TO_DO, "", 0, []),
            ("a file changed", REBUILT, "", 0,
             ["Building CXX object CMakeFiles/vostula.dir/src/ula/tape.cpp.o",
              "Linking CXX static library libvostula.a", "Linking CXX executable vost"]),
            ("an error", REBUILT[:3], COMPILER_ERROR + "\n", 2,
             ["Building CXX object CMakeFiles/vostula.dir/src/ula/tape.cpp.o"]),
        ]
        for name, build_stdout, build_stderr, status, shown in cases:
            with self.subTest(name):
                done, calls = self.run_script({"DISPLAY": ":0"}, "\n".join(build_stdout) + "\n",
                                              build_stderr, status)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stdout.splitlines(), [INSTALL] + shown)
                self.assertEqual(done.stderr, build_stderr)
                self.assertEqual(calls[-1] == "setup-run", status == 0)


if __name__ == "__main__":
    unittest.main()
