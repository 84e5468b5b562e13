#!/usr/bin/env python3
"""scripts/demo, on the programs of the build under test, does what
docs/develop.md says: its five scenes each give the user's own settings
back, its output fits 100 columns, it ends with status 0, and it leaves
nothing behind (no sandbox directory, no process).

    CORVANE_BUILD_DIR=build/plain python3 tests/scripts/demo_test.py
"""
import os
import shutil
import tempfile
import unittest

from process_group import run_in_group

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("CORVANE_BUILD_DIR", os.path.join(SOURCE, "build/plain")))
# A bound on a hang: the demo's scenes take about 10 seconds.
LIMIT = 600


class Demo(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0, "the demo runs as root")
    def test_every_scene_gives_the_settings_back_within_100_columns(self):
        tmp = tempfile.mkdtemp(prefix="corvane-demo-test-")
        self.addCleanup(shutil.rmtree, tmp, True)
        os.chmod(tmp, 0o755)
        status, text, leftover = run_in_group(
            [os.path.join(SOURCE, "scripts/demo")], LIMIT, cwd=SOURCE,
            env=dict(os.environ, CORVANE_DEMO_BIN=os.path.join(BUILD, "bin"), TMPDIR=tmp))
        self.assertEqual(status, 0, text)
        self.assertEqual(leftover, [], "the demo left these processes running")
        self.assertEqual(os.listdir(tmp), [], "the demo left its sandbox behind")
        lines = text.splitlines()
        self.assertEqual([line for line in lines if len(line) > 100], [])
        # Each scene ends with its check that the user's own settings are back.
        backs = [line for line in lines if line.startswith("every service's settings equal the user's own")]
        self.assertTrue(backs, text)
        self.assertTrue(all(line.endswith(": yes") for line in backs), text)
        # The second scene: run, killed; heal. The fourth: why tells of the stranger.
        for shown in ("$ corvane-proxyctl run -- loopback-listener", "$ corvane-proxyctl heal",
                      "$ corvane-proxyctl why", "held by another user",
                      "$ corvane-proxyctl run --port 7890 -- loopback-listener --port 7890"):
            self.assertIn(shown, text)


if __name__ == "__main__":
    unittest.main()
