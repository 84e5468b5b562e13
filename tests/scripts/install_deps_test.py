#!/usr/bin/env python3
"""scripts/install-deps says what it did in one line, as docs/develop.md
shows: "installed: ..." or "nothing to install", and apt-get's own output
only when it fails. Run against stand-ins for dpkg-query and apt-get, so
that it installs nothing.

    python3 tests/scripts/install_deps_test.py
"""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE, "scripts/install-deps")

# dpkg-query -W -f='${Status}' PACKAGE: installed unless named in $MISSING.
DPKG_QUERY = """#!/bin/sh
for p in $MISSING; do [ "$p" = "$3" ] && exit 1; done
printf 'install ok installed'
"""
# Logs its arguments; fails with its own words where $APT_FAILS says so.
APT_GET = """#!/bin/sh
echo "$*" >>"$CALLS"
case " $* " in *" $APT_FAILS "*) echo "E: Unable to locate package $APT_FAILS"; exit 100 ;; esac
echo "apt-get's own chatter"
"""


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.tools = tempfile.mkdtemp(prefix="corvane-deps-")
        self.addCleanup(shutil.rmtree, self.tools, True)
        for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("npm", "#!/bin/sh\n")):
            path = os.path.join(self.tools, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)
        self.calls = os.path.join(self.tools, "calls")

    def run_script(self, missing="", apt_fails="-"):
        env = {"PATH": f"{self.tools}:/usr/bin:/bin", "MISSING": missing, "APT_FAILS": apt_fails,
               "CALLS": self.calls}
        return subprocess.run(["bash", SCRIPT], env=env, capture_output=True, text=True, timeout=60)

    def apt_calls(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls, encoding="utf-8") as f:
            return f.read().splitlines()

    @unittest.skipUnless(os.geteuid() == 0, "installs only as root")
    def test_says_in_one_line_what_it_installed(self):
        done = self.run_script(missing="mandoc shellcheck")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "installed: mandoc shellcheck\n", ""))
        self.assertEqual(self.apt_calls(), ["update -qq",
                                            "install -y -qq --no-install-recommends mandoc shellcheck"])

    def test_says_when_nothing_is_missing_and_runs_no_apt_get(self):
        done = self.run_script()
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "nothing to install\n", ""))
        self.assertEqual(self.apt_calls(), [])

    @unittest.skipUnless(os.geteuid() == 0, "installs only as root")
    def test_shows_apt_gets_own_words_when_it_fails(self):
        done = self.run_script(missing="mandoc", apt_fails="mandoc")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr.splitlines(), [
            "E: Unable to locate package mandoc",
            "install-deps: apt-get install -y -qq --no-install-recommends mandoc failed with status 100"])


if __name__ == "__main__":
    unittest.main()
