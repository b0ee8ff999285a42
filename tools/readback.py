# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""What Harkel and linkprobe print, read back, for the scripts that judge it
(bench/, the real-port cases): their escapes, Harkel's remarks on lines, and
linkprobe's tab-separated rows."""

import re

# The wire's numbers, as link/protocol.h has them.
HOLD = 0.01  # seconds each write is held
STROBE = 0x80
REST = 0x80

# Both escape a backslash as \\ and every byte but printable ASCII as \xHH.
ESCAPE = re.compile(r"\\(\\|x[0-9A-Fa-f]{2})")
REMARK = re.compile(r"^Harkel: line (\d+) may be incomplete: (.*)$", re.M)


def unescape(text):
    """The bytes, as characters, that an escaped text stands for."""
    return ESCAPE.sub(lambda m: "\\" if m.group(1) == "\\" else chr(int(m.group(1)[1:], 16)), text)


def harkel_remarks(errors):
    """{line number: remark} from Harkel's standard error, 1 for the first line it showed."""
    return {int(m.group(1)): m.group(2) for m in REMARK.finditer(errors)}


class ProbeLine:
    """A `line` row of linkprobe: start and end (s), how it ended, the text and the remark (None where none)."""

    def __init__(self, fields):
        start, end, self.ending, remarked, text, remark = fields[:6]
        self.start, self.end, self.text = float(start), float(end), unescape(text)
        self.remark = remark if remarked == "1" else None


def probe_rows(rows):
    """(kind, fields) for each of linkprobe's rows (an open trace, or lines)."""
    for row in rows:
        kind, *fields = row.rstrip("\n").split("\t")
        yield kind, fields
