#!/usr/bin/env python3
"""The documented session "Drive the sandbox by hand", run as the page shows it.

Its blocks are read from whichever Markdown page of the tree holds that
section, pasted in order into one script and run under `bash -e` from a
copy of the clone's top whose build/plain is the build under test. Every
line whose comment starts with "->" is held to it: the comment is what the
line prints, "..." standing for any text (newlines included); without a
leading "..." the output starts with the first words, without a trailing
one it ends with the last, and a closing remark in parentheses is not
matched. The daemon's own lines must be marked as the page says, and the
session must run to its end.

    CORVANE_BUILD_DIR=build/plain python3 tests/scripts/hand_driven_test.py
"""
import glob
import os
import re
import shutil
import tempfile
import unittest

from process_group import run_in_group

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("CORVANE_BUILD_DIR", os.path.join(SOURCE, "build/plain")))
HEADING = "Drive the sandbox by hand"
# A bound on a hang: the session sleeps about 20 seconds in all.
LIMIT = 600
MARK = "\x1ehand-driven line "
DAEMON_LINE = re.compile(r"^\d{4}-\d\d-\d\dT[0-9:]+Z corvane-proxyhelper: ")
DAEMON_MARK = "[daemon] "


def section():
    """(page, text) of the section, from the page that holds it."""
    pages = [os.path.join(SOURCE, "README.md")] + sorted(glob.glob(os.path.join(SOURCE, "docs/*.md")))
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = f.read()
        found = re.search(r"^(#+) " + re.escape(HEADING) + r"\s*$", text, re.M)
        if not found:
            continue
        rest = text[found.end():]
        end = re.search(r"^#{1,%d} " % len(found.group(1)), rest, re.M)
        return page, rest[:end.start()] if end else rest
    raise AssertionError(f"no page of the tree has a section '{HEADING}'")


def blocks(text):
    """The code blocks of a section, indented or fenced, as lists of lines."""
    found, current, fenced = [], None, False
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("```"):
            if fenced:
                found.append(current)
                current, fenced = None, False
            else:
                current, fenced = [], True
            continue
        if fenced:
            current.append(line)
        elif line.startswith("    "):
            current = current if current is not None else []
            current.append(line[4:])
        elif current is not None:
            following = next((l for l in lines[i + 1:] if l.strip()), "")
            if line.strip() == "" and following.startswith("    "):
                current.append("")
            else:
                found.append(current)
                current = None
    if current:
        found.append(current)
    return found


def promise(line):
    """What a line's "->" comment says it prints, or None."""
    found = re.search(r"\s#\s*->\s?(.*)$", line)
    if not found:
        return None
    return re.sub(r"\s+\([^()]*\)$", "", found.group(1).strip())


def matches(expected, output):
    pieces = [piece.strip() for piece in expected.split("...")]
    pattern = ".*".join(re.escape(piece) for piece in pieces)
    return re.fullmatch(pattern, output.strip(), re.S) is not None


def outputs(run):
    """Script line number -> everything printed after its command's marks."""
    printed, line = {}, None
    for text in run.split("\n"):  # not splitlines(): the mark's \x1e would split too
        if text.startswith(MARK):
            line = int(text[len(MARK):])
            printed.setdefault(line, [])
        elif line is not None:
            printed[line].append(text)
    return printed


class HandDriven(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="corvane-hand-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        # The top of a clone, whose build/plain is the build under test.
        self.top = os.path.join(self.scratch, "clone")
        os.makedirs(os.path.join(self.top, "build"))
        for name in os.listdir(SOURCE):
            if name not in ("build", ".git") and not name.startswith("build"):
                os.symlink(os.path.join(SOURCE, name), os.path.join(self.top, name))
        os.symlink(BUILD, os.path.join(self.top, "build/plain"))
        self.tmp = os.path.join(self.scratch, "tmp")
        os.mkdir(self.tmp)

    def run_session(self, script):
        path = os.path.join(self.scratch, "session.sh")
        with open(path, "w", encoding="utf-8") as f:
            # Before every command of the script (not inside its functions):
            # the line it starts on.
            f.write(f"trap 'printf \"{MARK}%s\\n\" \"$LINENO\"' DEBUG\n")
            f.write(script)
        # Whatever the session left running is killed (it stops its own on success).
        status, out, _ = run_in_group(["bash", "-e", path], LIMIT, cwd=self.top,
                                      env=dict(os.environ, TMPDIR=self.tmp))
        return status, out

    def test_every_line_prints_what_its_comment_says(self):
        page, text = section()
        code = blocks(text)
        self.assertGreater(len(code), 5, f"{page}: the section's blocks were not found")
        lines = [line for block in code for line in block]
        status, run = self.run_session("\n".join(lines) + "\n")
        printed = outputs(run)
        self.assertEqual(status, 0, f"the session failed under bash -e:\n{run}")
        # Line 1 of the script is the trap: the session's line N is N + 1.
        self.assertIn(len(lines) + 1, printed, f"the session did not run to its end:\n{run}")
        checked = 0
        for number, line in enumerate(lines, 2):
            expected = promise(line)
            if expected is None:
                continue
            started = max((n for n in printed if n <= number), default=None)
            self.assertIsNotNone(started, line)
            said = printed[started]
            command = lines[started - 2]
            unmarked = [l for l in said if DAEMON_LINE.match(l)]
            if not command.startswith("cat "):
                self.assertEqual(unmarked, [], f"the daemon's lines, unmarked, in: {command}")
            output = "\n".join(l for l in said if not l.startswith(DAEMON_MARK))
            self.assertTrue(matches(expected, output),
                            f"{page}: {line.strip()}\nprinted:\n{output}")
            checked += 1
        self.assertGreater(checked, 10)
        # The first daemon's lines came, each marked.
        self.assertTrue(any(l.startswith(DAEMON_MARK) and DAEMON_LINE.match(l[len(DAEMON_MARK):])
                            for l in run.split("\n")), run)


if __name__ == "__main__":
    unittest.main()
