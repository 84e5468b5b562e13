"""Checks that every command a man page shows survives a copy from a terminal.

    python3 scripts/lint.d/man_commands.py PAGE...

A command is copied from the rendered page, so it must be on lines of its
own as the source has them: in a literal display (.Bd -literal, or .Dl),
which mandoc does not fill. Each page is rendered as a reader sees it, at
80 columns, and every line of every display must appear whole there: a
.Dl line too long for the width is filled, and broken, like running text.
A long command is continued with a backslash at the end of a line (written
"\\e" in the source), which the shell reads as one command.

Outside a display, text is filled and may be broken anywhere: there no
line may hold what reads as a command (sudo with a command, launchctl with
its subcommand, log show, networksetup with an option). Prints each fault
as PAGE:LINE: what, and exits 1 if there is any.
"""
import re
import subprocess
import sys

WIDTH = 80
# roff escapes the pages use in displays, as the terminal shows them.
ESCAPES = [("\\e", "\\"), ("\\(dq", '"'), ("\\(aq", "'"), ("\\-", "-"), ("\\&", ""),
           ("\\(em", "\u2014"), ("\\[u2026]", "\u2026")]
COMMAND = re.compile(r"\bsudo [^0-9 ]|\blaunchctl (bootout|bootstrap|enable|disable|print|kickstart)\b"
                     r"|\blog show\b|\bnetworksetup -[a-z]")


def text_of(line):
    for escape, text in ESCAPES:
        line = line.replace(escape, text)
    return line


def displays(source):
    """(line number, text) of every line of every literal display."""
    inside = False
    for number, line in enumerate(source.splitlines(), 1):
        if inside:
            if line.startswith(".Ed"):
                inside = False
            elif not line.startswith("."):
                yield number, text_of(line), True
            continue
        if line.startswith(".Bd") and "-literal" in line.split():
            inside = True
        elif line.startswith(".Dl "):
            yield number, text_of(line[4:]), True
        else:
            yield number, line, False


def rendered(page):
    out = subprocess.run(["mandoc", "-T", "utf8", "-O", f"width={WIDTH}", page],
                         capture_output=True, text=True, check=True).stdout
    out = re.sub(".\b", "", out)  # bold and underline are overstrikes
    return {line.strip() for line in out.splitlines()}


def check(page):
    faults = []
    with open(page, encoding="utf-8") as f:
        source = f.read()
    lines = rendered(page)
    for number, line, literal in displays(source):
        if literal:
            if line.strip() and line.strip() not in lines:
                faults.append(f"{page}:{number}: broken when rendered at {WIDTH} columns "
                              f"(put it in a .Bd -literal display, continued with \\e): {line.strip()}")
        elif not line.startswith(('.\\"', "'\\\"")) and COMMAND.search(line):
            faults.append(f"{page}:{number}: a command outside a literal display "
                          f"(filled text may break it): {line}")
    return faults


def main(pages):
    if not pages:
        print("usage: man_commands.py PAGE...", file=sys.stderr)
        return 2
    faults = [fault for page in pages for fault in check(page)]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
