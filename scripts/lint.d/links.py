"""Checks that every relative link in the given Markdown files resolves.

A link names a file or folder of the repository, optionally with an anchor;
an anchor must be a heading of the Markdown file it points into, spelled as
GitHub makes heading anchors. Links to other sites are left alone. Code
(fenced, indented, or in backquotes) holds no links. Prints one line per
broken link, FILE:LINE: TARGET: why, and exits 1 if there was any.

usage: python3 scripts/lint.d/links.py FILE.md...
"""

import os
import re
import sys

LINK = re.compile(r"\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^ {0,3}(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")


def prose_lines(path):
    """Yields (line number, text, text without inline code) of the lines
    outside code blocks."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fenced = False
    previous_blank = True
    in_indented = False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            fenced = not fenced
            previous_blank = False
            continue
        if fenced:
            continue
        blank = line.strip() == ""
        # An indented block starts after a blank line and goes on until a
        # line that is neither blank nor indented.
        if line.startswith("    ") and (previous_blank or in_indented) and not in_list(lines, number):
            in_indented = True
            previous_blank = False
            continue
        if not blank:
            in_indented = False
        previous_blank = blank
        yield number, line, CODE_SPAN.sub("", line)


def in_list(lines, number):
    """Whether the indented line NUMBER continues a list item rather than
    starting a code block: the nearest non-blank, less indented line above it
    is a list item whose text the blank line does not end."""
    for above in range(number - 2, -1, -1):
        text = lines[above]
        if text.strip() == "" or text.startswith("    "):
            continue
        return bool(re.match(r"^\s*([-*+]|\d+\.)\s", text)) and lines[number - 2].strip() != ""
    return False


def slug(text):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link's text only
    text = text.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


anchors_of = {}


def anchors(path):
    if path not in anchors_of:
        seen = {}
        found = set()
        for _, line, _ in prose_lines(path):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        anchors_of[path] = found
    return anchors_of[path]


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    broken = 0
    for path in paths:
        for number, _, line in prose_lines(path):
            for match in LINK.finditer(line):
                target = match.group(1)
                if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I) or target == "":
                    continue
                file_part, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
                why = None
                if not os.path.exists(linked):
                    why = "no such file"
                elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
                    why = f"no heading with the anchor #{anchor} in {linked}"
                if why:
                    print(f"{path}:{number}: {target}: {why}", file=sys.stderr)
                    broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
