"""Every #include "..." of a project header is used by the file that has it.

usage: includes.py FILE...

A header counts as used when the including file names, outside its comments
and string literals, at least one name that the header itself declares: a
type, an alias, a function, a constant, a macro. What a header only passes on
from the headers it includes does not count: a file that needs those includes
them itself. A file's own header (foo.cpp and foo.h, foo_test.cpp and foo.h)
is never reported. Headers are found beside the file, then under src/,
tests/, tools/ and the top of the tree, as the build's include paths find
them. Prints each unused include as FILE:LINE and exits 1 when there is one.
"""

import os
import re
import sys

ROOTS = ["src", "tests", "tools", "."]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")

# What a header declares, found without a parser: the patterns may find too
# much (a name used in an inline body counts as declared), which only makes
# the check lenient, never raise a false alarm.
DECLARATIONS = [
    # class, struct, union or enum with a body or a base, not a forward
    # declaration.
    re.compile(r"\b(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+"
               r"(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?[:{]"),
    re.compile(r"\busing\s+([A-Za-z_]\w*)\s*="),
    re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)", re.MULTILINE),
    # A function, a method, a constructor: a name before "(".
    re.compile(r"(?<![.>:\w])([A-Za-z_]\w*)\s*\("),
    # A constant or a variable: a name before "=", "{" or ";" after a type.
    re.compile(r"\b(?:constexpr|const|extern|inline)\b[^;=(){}]*?\b([A-Za-z_]\w*)\s*(?:=|\{|;|\[)"),
    # Enumerators and other names inside an enumeration's braces.
    re.compile(r"\benum\b[^{;]*\{([^}]*)\}"),
]

KEYWORDS = set("""
alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class
concept const consteval constexpr constinit const_cast continue co_await co_return
co_yield decltype default delete do double dynamic_cast else enum explicit export extern
false final float for friend goto if inline int long mutable namespace new noexcept not
nullptr operator or override private protected public register reinterpret_cast requires
return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void
volatile wchar_t while std size_t uint8_t uint16_t uint32_t uint64_t int64_t int32_t
string string_view vector optional
""".split())


def strip(text):
    """The text without comments, string and character literals."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
            else:
                out.append(c)
                i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
        else:
            out.append(c)
            i += 1
    return "".join(out)


def declared(header_text):
    code = strip(header_text)
    # The include lines name files, not declarations.
    code = INCLUDE.sub("", code)
    names = set()
    for pattern in DECLARATIONS:
        for match in pattern.finditer(code):
            names.update(IDENTIFIER.findall(match.group(1)))
    return names - KEYWORDS


def resolve(include, including):
    for base in [os.path.dirname(including)] + ROOTS:
        path = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(path):
            return path
    return None


def own_header(source, header):
    stem = os.path.splitext(os.path.basename(source))[0]
    name = os.path.splitext(os.path.basename(header))[0]
    return name == stem or name + "_test" == stem


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print("usage: includes.py FILE...  (reports each project include the file does not use)")
        return 0 if argv else 2
    cache = {}
    unused = []
    for source in argv:
        with open(source, encoding="utf-8", errors="replace") as f:
            text = f.read()
        used = set(IDENTIFIER.findall(INCLUDE.sub("", strip(text))))
        for match in INCLUDE.finditer(text):
            header = resolve(match.group(1), source)
            if header is None or own_header(source, header):
                continue
            if header not in cache:
                with open(header, encoding="utf-8", errors="replace") as f:
                    cache[header] = declared(f.read())
            names = cache[header]
            # A header that declares nothing found here is not judged.
            if names and not names & used:
                line = text.count("\n", 0, match.start()) + 1
                unused.append(f"{source}:{line}: #include \"{match.group(1)}\" is not used")
    for report in unused:
        print(report, file=sys.stderr)
    return 1 if unused else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
