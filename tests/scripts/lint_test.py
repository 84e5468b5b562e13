#!/usr/bin/env python3
"""scripts/lint as a newcomer runs it: in a copy of the tree without .git, on
a machine without git, it still finds every file, and it ends with its verdict.

    python3 tests/scripts/lint_test.py
"""
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# A bound on a hang: lint takes seconds.
LIMIT = 300


def copy_of_tree(into):
    """The tree as a release tarball or a CI checkout without git has it."""
    tree = os.path.join(into, "tree")
    shutil.copytree(SOURCE, tree, symlinks=True,
                    ignore=lambda d, names: [n for n in names if d == SOURCE and (
                        n == ".git" or n.startswith("build") or n in (".fuzz-work", "dist"))])
    # The workflow validator, once fetched, is kept in build/tools; the copy
    # reuses it rather than fetching it again.
    tools = os.path.join(SOURCE, "build/tools")
    if os.path.isdir(tools):
        shutil.copytree(tools, os.path.join(tree, "build/tools"), symlinks=True)
    return tree


def path_without_git(into):
    """A PATH with every command of this one but git."""
    bin_dir = os.path.join(into, "bin")
    os.mkdir(bin_dir)
    for directory in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            link = os.path.join(bin_dir, name)
            if name != "git" and not os.path.lexists(link):
                os.symlink(os.path.join(directory, name), link)
    return bin_dir


class LintInCopy(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="corvane-lint-")
        self.addCleanup(shutil.rmtree, self.scratch)
        self.tree = copy_of_tree(self.scratch)
        self.env = dict(os.environ, PATH=path_without_git(self.scratch))

    def lint(self):
        return subprocess.run([os.path.join(self.tree, "scripts/lint")], env=self.env,
                              capture_output=True, text=True, timeout=LIMIT)

    def test_passes_without_git(self):
        result = self.lint()
        self.assertNotIn("git:", result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[-1:], ["lint passed"], result.stdout)

    def test_names_the_check_that_failed(self):
        # A command that mandoc breaks at 80 columns, a source laid out by
        # hand, and a shell script that shellcheck refuses: each is found on
        # disk, and each check is named.
        page = os.path.join(self.tree, "man/corvane-proxyctl.1")
        with open(page, encoding="utf-8") as f:
            text = f.read()
        with open(page, "w", encoding="utf-8") as f:
            f.write(text.replace(".Sh SEE ALSO", ".Pp\n.Dl sudo /Library/PrivilegedHelperTools/"
                                 "corvane-proxyhelper --restore --drop-gone --owner 501\n"
                                 ".Sh SEE ALSO"))
        with open(os.path.join(self.tree, "src/common/lint_probe.cpp"), "w") as f:
            f.write("int   lintProbe( ) {return 0;}\n")
        with open(os.path.join(self.tree, "scripts/lint-probe.sh"), "w") as f:
            f.write("# shellcheck shell=bash\necho $undefined_words\n")
        result = self.lint()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("src/common/lint_probe.cpp", result.stderr)
        self.assertIn("scripts/lint-probe.sh", result.stdout + result.stderr)
        self.assertIn("man/corvane-proxyctl.1:", result.stderr)
        verdict = [line for line in result.stderr.splitlines() if line.startswith("!! lint failed")]
        self.assertEqual(verdict[:2], ["!! lint failed: the man pages' commands",
                                       "!! lint failed: shellcheck"], result.stderr)
        self.assertTrue(verdict[2].startswith("!! lint failed: clang-format"), result.stderr)
        self.assertEqual(len(verdict), 3, result.stderr)
        self.assertNotIn("lint passed", result.stdout)


if __name__ == "__main__":
    unittest.main()
