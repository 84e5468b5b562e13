#!/usr/bin/env python3
"""The output the pages show, held to what the programs print.

A code block of README.md, CONTRIBUTING.md or docs/*.md that shows output
is marked by a line `<!-- shown: SCENE -->` right before it (the rendered
page hides it), and a `.Bd -literal` display of a manual page by a
comment `.\\" shown: SCENE`. SCENE names a session below, run once in a
sandbox with the unmodified programs of the build under test; the blocks of one scene
are held in the order the pages show them. Two kinds of block:

- a session: a line starting with "$ " is a command, run as the served user
  (501) in the client's sandbox, with the client and the stand-in (as
  /usr/sbin/networksetup) on its PATH; the lines after it are what it
  prints (standard output and error), line by line, a line "..." standing
  for any lines (none included), "..." within a line for any text, and
  a time such as 2027-01-02T14:31:52Z for any time;
- the daemon's log: every line `TIME corvane-proxyhelper: TEXT` must be one
  the scene's daemon wrote, its time aside.

A scene that no page shows is an error too, so that a block that moves
keeps its mark.

    CORVANE_BUILD_DIR=build/plain python3 tests/scripts/shown_output_test.py
"""
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("CORVANE_BUILD_DIR", os.path.join(SOURCE, "build/plain")))
BIN = os.path.join(BUILD, "bin")
MARK = re.compile(r'^(?:<!-- shown: ([a-z-]+) -->|\.\\" shown: ([a-z-]+))\s*$')
STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (corvane-proxyhelper: .*)$")
OWNER = "501"
# The sandbox's path of the helper, and the Mac's, which the pages show.
SANDBOXED_HELPER = "/opt/corvane/corvane-proxyhelper"
INSTALLED_HELPER = "/Library/PrivilegedHelperTools/corvane-proxyhelper"
# A bound on a hang; a scene takes a few seconds.
LIMIT = 120


def pages():
    found = [os.path.join(SOURCE, "README.md"), os.path.join(SOURCE, "CONTRIBUTING.md")]
    found += sorted(glob.glob(os.path.join(SOURCE, "docs/*.md")))
    return found + sorted(glob.glob(os.path.join(SOURCE, "man/*.[1-9]")))


def marked_blocks():
    """[(scene, page:line, lines of the block)] in the pages' order."""
    found = []
    for page in pages():
        with open(page, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for i, line in enumerate(lines):
            mark = MARK.match(line)
            if not mark:
                continue
            where = f"{os.path.relpath(page, SOURCE)}:{i + 1}"
            rest = lines[i + 1:]
            while rest and not rest[0].strip():
                rest.pop(0)
            block = []
            if rest and rest[0].startswith(".Bd -literal"):
                for text in rest[1:]:
                    if text.startswith(".Ed"):
                        break
                    block.append(text.replace("\\e", "\\"))
            elif rest and rest[0].startswith("```"):
                for text in rest[1:]:
                    if text.startswith("```"):
                        break
                    block.append(text)
            else:
                for j, text in enumerate(rest):
                    if text.startswith("    "):
                        block.append(text[4:])
                    elif not text.strip() and j + 1 < len(rest) and rest[j + 1].startswith("    "):
                        block.append("")
                    else:
                        break
            if not block:
                raise AssertionError(f"{where}: no code block follows the mark")
            found.append((mark.group(1) or mark.group(2), where, block))
    return found


TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")


def line_matches(expected, actual):
    """"..." stands for any text, and a time shown for any time."""
    pieces = re.split(r"(\.\.\.|" + TIME.pattern + ")", expected)
    pattern = "".join(".*" if piece == "..." else TIME.pattern if TIME.fullmatch(piece) else re.escape(piece)
                      for piece in pieces)
    return re.fullmatch(pattern, actual) is not None


def lines_match(expected, actual):
    """Line by line; an expected line "..." stands for any lines."""
    if not expected:
        return not actual
    if expected[0].strip() == "...":
        return any(lines_match(expected[1:], actual[i:]) for i in range(len(actual) + 1))
    return bool(actual) and line_matches(expected[0], actual[0]) and lines_match(expected[1:], actual[1:])


def sessions(block):
    """[(command, expected output lines)] of a "$ " block."""
    found = []
    for line in block:
        if line.startswith("$ "):
            found.append((line[2:], []))
        elif found:
            found[-1][1].append(line)
    return found


def wait_for(check, what, seconds=20):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {seconds} s in vain for {what}")
        time.sleep(0.1)


class Sandbox:
    """A daemon in a sandbox of scripts/sandbox-run, on a simulated Mac."""

    def __init__(self, scratch, services, *options):
        self.root = tempfile.mkdtemp(dir=scratch)
        os.chmod(self.root, 0o755)
        os.mkdir(os.path.join(self.root, "sim"))
        self.state = os.path.join(self.root, "sim/state.json")
        self.write_state({"services": services})
        self.log = os.path.join(self.root, "helper.log")
        self.daemons = []
        self.as_mac = False
        self.start(*options)

    def write_state(self, state):
        with open(self.state + ".new", "w", encoding="utf-8") as f:
            json.dump(state, f)
        os.rename(self.state + ".new", self.state)

    def read_state(self):
        with open(self.state, encoding="utf-8") as f:
            return json.load(f)

    def helper_command(self, *args):
        return [os.path.join(SOURCE, "scripts/sandbox-run"), self.root,
                os.path.join(BIN, "corvane-proxyhelper"), os.path.join(BIN, "networksetup-standin"),
                "--owner", OWNER, *args]

    def start(self, *options):
        with open(self.log, "a", encoding="utf-8") as log:
            self.daemons.append(subprocess.Popen(self.helper_command(*options), stdout=log,
                                                 stderr=log, stdin=subprocess.DEVNULL))
        socket = os.path.join(self.root, f"run/corvane-proxy-{OWNER}.sock")
        wait_for(lambda: os.path.exists(socket), "the helper's socket")

    def stop(self):
        for daemon in self.daemons:
            if daemon.poll() is None:
                subprocess.run([os.path.join(SOURCE, "scripts/sandbox-stop"), str(daemon.pid)],
                               timeout=LIMIT, check=False)
                try:
                    daemon.wait(timeout=LIMIT)
                except subprocess.TimeoutExpired:
                    daemon.kill()
                    daemon.wait()

    def as_user(self, *command, uid=OWNER):
        env = dict(os.environ, SANDBOX_CLIENT_TOOLS=BIN,
                   SANDBOX_CLIENT_STANDIN=os.path.join(BIN, "networksetup-standin"))
        run = subprocess.run([os.path.join(SOURCE, "scripts/sandbox-client"), self.root, uid, *command],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, encoding="utf-8",
                             timeout=LIMIT, check=False)
        return run.stdout

    def shell(self, command):
        # Told nothing of the sandbox, the client points to the Mac's log,
        # launchd and installed helper.
        return self.as_user("/bin/sh", "-c", ("unset CORVANE_SANDBOX; " if self.as_mac else "") + command)

    def ctl(self, *args):
        return self.as_user(os.path.join(BIN, "corvane-proxyctl"), *args)

    def web_server(self, service):
        output = subprocess.run([os.path.join(BIN, "networksetup-standin"), "-getwebproxy", service],
                                env=dict(os.environ, CORVANE_STANDIN_STATE=self.state,
                                         CORVANE_STANDIN_LOG="/dev/null"),
                                stdout=subprocess.PIPE, encoding="utf-8", check=False).stdout
        found = re.search(r"^Server: (.*)$", output, re.M)
        return found.group(1) if found else None

    def daemon_lines(self):
        """Its lines without their time, naming the helper by its installed path."""
        with open(self.log, encoding="utf-8") as f:
            text = f.read().replace(SANDBOXED_HELPER, INSTALLED_HELPER)
        return [m.group(1) for m in map(STAMP.match, text.splitlines()) if m]


def service(name, **kinds):
    return dict({"name": name}, **kinds)


# Each scene: (services of the simulated Mac, the daemon's options, the
# steps before its blocks are held, or None).
def before_verbose(box):
    """ON, then a phone tethered that the daemon has not looked at yet."""
    box.ctl("enable")
    state = box.read_state()
    state["services"].insert(1, service("iPhone USB", web={"enabled": True, "server": "10.0.0.1", "port": 3128},
                                        bypass=["*.local", "169.254/16"]))
    box.write_state(state)


def make_log(box):
    """The daemon's lines of reference.md: every kind of outcome once."""
    box.ctl("enable")
    state = box.read_state()
    state["services"].append(service("iPhone USB"))
    box.write_state(state)
    wait_for(lambda: box.web_server("iPhone USB") == "127.0.0.1", "the phone to be switched")
    box.ctl("restore")
    state = box.read_state()
    state["faults"] = [{"match": ["-listallnetworkservices"], "action": "exit",
                        "output": "** Error: a fault", "status": 2}]
    box.ctl("enable")
    box.write_state(state)
    box.ctl("restore")
    del state["faults"]
    box.write_state(state)
    listener = subprocess.Popen([os.path.join(SOURCE, "scripts/sandbox-listen"),
                                 str(box.daemons[0].pid), "502"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        wait_for(lambda: any("gave the user's own proxy settings back" in line for line in box.daemon_lines()),
                 "the watch's give-back")
    finally:
        listener.terminate()
        listener.wait()
    # A second daemon for the same user, while the first serves.
    with open(box.log, "a", encoding="utf-8") as log:
        subprocess.run(box.helper_command(), stdout=log, stderr=log, timeout=LIMIT, check=False)


def before_failed_enable(box):
    """Every switch of a web proxy fails; the client runs as on a Mac."""
    state = box.read_state()
    state["faults"] = [{"match": ["-setwebproxy"], "action": "exit", "output": "** Error", "status": 14}]
    box.write_state(state)
    box.as_mac = True


WIFI = service("Wi-Fi")
SCENES = {
    "use-it": ([WIFI, service("Ethernet")], [], None),
    "failed-on-a-mac": ([WIFI], [], before_failed_enable),
    "status-verbose": ([WIFI, service("Thunderbolt Bridge", disabled=True)], ["--services-interval", "3600"],
                       before_verbose),
    "helper-log": ([WIFI, service("Ethernet"), service("Office VPN")],
                   ["--watch-interval", "1", "--watch-grace", "600", "--services-interval", "1"], make_log),
}


def before_why(box):
    """ON with nothing listening, until the watch's grace (30 s) ends."""
    box.ctl("enable")
    # Standard output and error: OFF, then why on the line after it.
    wait_for(lambda: box.ctl("status").split("\n")[0] == "OFF", "the watch's give-back", seconds=LIMIT)


# Scenes that wait for the daemon's own times; a test of their own, which
# ctest runs beside the others.
SLOW = ["why-after-give-back"]
SCENES["why-after-give-back"] = ([WIFI], [], before_why)


class ShownOutput(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="corvane-shown-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def test_every_scene_is_shown_and_every_mark_names_one(self):
        shown = {scene for scene, _, _ in marked_blocks()}
        self.assertEqual(shown - set(SCENES), set(), "marks that name no scene of this test")
        self.assertEqual(set(SCENES) - shown, set(), "scenes that no page shows any more")

    def test_every_marked_block_shows_what_its_scene_prints(self):
        self.hold_scenes([scene for scene in SCENES if scene not in SLOW])

    def test_the_watchs_give_back_after_its_whole_grace(self):
        self.hold_scenes(SLOW)

    def hold_scenes(self, scenes):
        blocks = marked_blocks()
        for scene in scenes:
            services, options, before = SCENES[scene]
            with self.subTest(scene=scene):
                box = Sandbox(self.scratch, services, *options)
                try:
                    if before:
                        before(box)
                    for _, where, block in [b for b in blocks if b[0] == scene]:
                        self.hold(box, where, block)
                finally:
                    box.stop()

    def hold(self, box, where, block):
        if any(STAMP.match(line) for line in block):
            written = box.daemon_lines()
            for line in block:
                text = STAMP.match(line)
                self.assertIsNotNone(text, f"{where}: not a line of the daemon's: {line}")
                self.assertIn(text.group(1), written, f"{where}: the daemon never wrote it")
            return
        steps = sessions(block)
        self.assertTrue(steps, f"{where}: neither a session nor the daemon's lines")
        for command, expected in steps:
            printed = box.shell(command).splitlines()
            self.assertTrue(lines_match(expected, printed),
                            f"{where}: `{command}` printed\n" + "\n".join(printed) +
                            "\nwhere the page shows\n" + "\n".join(expected))


if __name__ == "__main__":
    unittest.main()
