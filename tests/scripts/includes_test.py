#!/usr/bin/env python3
"""scripts/lint.d/includes.py on small trees: an include that nothing uses is
reported, one that the file uses is not.

    python3 tests/scripts/includes_test.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(SOURCE, "scripts/lint.d/includes.py")
# A bound on a hang: the check takes well under a second.
LIMIT = 60

HEADER = """#pragma once
#include <string>
// Mentioned here only: commentName.
namespace corvane {
class Forward;
struct Widget {
  int size = 0;
};
enum class Colour { red, green };
inline constexpr int kLimit = 3;
using Names = std::string;
std::string describe(const Widget& widget);
}  // namespace corvane
"""


class Includes(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="corvane-includes-")
        self.addCleanup(shutil.rmtree, self.tree)
        os.makedirs(os.path.join(self.tree, "src/lib"))
        self.write("src/lib/widget.h", HEADER)

    def write(self, path, text):
        with open(os.path.join(self.tree, path), "w", encoding="utf-8") as f:
            f.write(text)

    def check(self, *paths):
        return subprocess.run([sys.executable, CHECK, *paths], cwd=self.tree,
                              capture_output=True, text=True, timeout=LIMIT)

    def test_a_name_the_header_declares_makes_it_used(self):
        uses = {
            "type": "corvane::Widget w;",
            "enumeration": "auto c = corvane::Colour::red;",
            "constant": "int n = corvane::kLimit;",
            "alias": "corvane::Names n;",
            "function": "auto s = corvane::describe({});",
        }
        for label, line in uses.items():
            with self.subTest(label):
                self.write("src/lib/user.cpp", '#include "lib/widget.h"\n\nvoid f() { ' + line +
                           " }\n")
                result = self.check("src/lib/user.cpp")
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_an_include_nothing_uses_is_reported_with_its_line(self):
        unused = {
            "no name at all": "int f() { return 1; }",
            "a name in a comment": "// corvane::Widget\nint f() { return 1; }",
            "a name in a string": 'const char* f() { return "Widget describe"; }',
            "a name the header mentions only in a comment": "int commentName;",
            "a name the header only forward-declares": "corvane::Forward* f();",
        }
        for label, body in unused.items():
            with self.subTest(label):
                self.write("src/lib/user.cpp", '#include <string>\n#include "lib/widget.h"\n\n' +
                           body + "\n")
                result = self.check("src/lib/user.cpp")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn('src/lib/user.cpp:2: #include "lib/widget.h" is not used',
                              result.stderr)

    def test_a_files_own_header_and_an_unknown_one_are_not_judged(self):
        self.write("src/lib/widget.cpp", '#include "lib/widget.h"\n#include "gtest_like.h"\n')
        self.write("src/lib/widget_test.cpp", '#include "lib/widget.h"\n')
        result = self.check("src/lib/widget.cpp", "src/lib/widget_test.cpp")
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
