"""scripts/install-deps.sh decides how to install what is missing: as root with apt-get, as
another user through sudo, and without sudo not at all but with the commands to run, in order: the
update and the install as root, then the command that asked again. It runs
here on a PATH of stubs: `id` says who the user is, `dpkg-query` which packages are installed,
`sudo` and `apt-get` write down how they were called (and sudo runs the rest).
"""

import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "install-deps.sh")

RUN_PACKAGES = "cmake g++ make pkg-config liballegro4-dev opense-basic"
TEST_ONLY = "googletest libgtest-dev nlohmann-json3-dev xvfb xdotool python3 clang libclang-rt-14-dev"
INSTALL = "apt-get install -y -q --no-install-recommends"

STUBS = {
    "id": 'echo "$STUB_UID"',
    "dpkg-query": 'for missing in $STUB_MISSING; do [ "$missing" = "${@: -1}" ] && exit 1; done\n'
                  'echo "install ok installed"',
    "sudo": 'echo "sudo $*" >> "$STUB_LOG"\nexec "$@"',
    "apt-get": 'echo "apt-get $*" >> "$STUB_LOG"',
}
# The real tools the script needs besides the stubs; nothing else of the host is on its PATH, so
# that a sudo of the host cannot stand in for a missing one.
TOOLS = ["grep", "env"]


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vost-install-deps-")
        self.addCleanup(shutil.rmtree, self.folder)

    def run_script(self, uid, missing, sudo, packages):
        bin_folder = os.path.join(self.folder, "bin-%s-%s" % (uid, sudo))
        os.makedirs(bin_folder, exist_ok=True)
        for name, body in STUBS.items():
            if name == "sudo" and not sudo:
                continue
            path = os.path.join(bin_folder, name)
            with open(path, "w") as f:
                f.write("#!/bin/bash\n" + body + "\n")
            os.chmod(path, 0o755)
        for tool in TOOLS:
            if not os.path.exists(os.path.join(bin_folder, tool)):
                os.symlink(shutil.which(tool), os.path.join(bin_folder, tool))
        log = os.path.join(self.folder, "calls")
        if os.path.exists(log):
            os.remove(log)
        env = {"PATH": bin_folder, "STUB_UID": str(uid), "STUB_MISSING": missing, "STUB_LOG": log}
        done = subprocess.run(["/bin/bash", SCRIPT, packages], env=env, capture_output=True, text=True)
        if not os.path.exists(log):
            return done, []
        with open(log) as f:
            return done, f.read().splitlines()

    def test_each_user_gets_the_packages_or_the_line_to_run_as_root(self):
        cases = [
            # name, uid, missing, sudo there, set asked for, exit status, calls, last lines of error text
            ("root", 0, "xdotool clang", True, "test", 0,
             ["apt-get update -q", INSTALL + " xdotool clang"], []),
            ("user with sudo", 1000, "cmake xvfb", True, "test", 0,
             ["sudo apt-get update -q", "apt-get update -q",
              "sudo env DEBIAN_FRONTEND=noninteractive %s cmake xvfb" % INSTALL, INSTALL + " cmake xvfb"], []),
            ("user without sudo, running", 1000, "liballegro4-dev opense-basic", False, "run", 1, [],
             ["  as root:  apt-get update && apt-get install --no-install-recommends liballegro4-dev opense-basic",
              "  then:     scripts/run.sh"]),
            ("user without sudo, testing", 1000, "cmake xvfb", False, "test", 1, [],
             ["  as root:  apt-get update && apt-get install --no-install-recommends cmake xvfb",
              "  then:     scripts/test.sh"]),
            ("nothing missing, without sudo", 1000, "", False, "test", 0, [], []),
            ("the run set leaves the test tools out", 0, RUN_PACKAGES + " " + TEST_ONLY, True, "run", 0,
             ["apt-get update -q", INSTALL + " " + RUN_PACKAGES], []),
            ("the test set takes both", 0, "opense-basic xvfb", True, "test", 0,
             ["apt-get update -q", INSTALL + " opense-basic xvfb"], []),
        ]
        for name, uid, missing, sudo, packages, status, calls, said in cases:
            with self.subTest(name):
                done, made = self.run_script(uid, missing, sudo, packages)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(made, calls)
                if said:
                    self.assertEqual(done.stderr.splitlines()[-len(said):], said, done.stderr)
                else:
                    self.assertEqual(done.stderr, "")


if __name__ == "__main__":
    unittest.main()
