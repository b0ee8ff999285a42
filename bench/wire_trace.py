# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""linkprobe's trace of a run (its tab-separated rows) read back: the lines on
the wire, each with the register's changes that carried it, and the probe's
count of its reads."""

import bisect
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from readback import REST, ProbeLine, probe_rows  # noqa: E402


class WireLine(ProbeLine):
    """A line on the wire: a `line` row of linkprobe, and the register's
    changes from its first falling edge back to rest."""

    def __init__(self, fields):
        super().__init__(fields)
        self.remark = self.remark or ""
        self.changes = []  # (time, value)

    @property
    def every_write_seen(self):
        """Ended by a terminator, and a change seen for every write: two a
        character and two for the terminator (each write flips the strobe)."""
        return self.ending == "terminator" and len(self.changes) == 2 * (len(self.text) + 1)

    @property
    def first_edge(self):
        return self.changes[0][0] if self.changes else self.start

    @property
    def last_change(self):
        return self.changes[-1][0] if self.changes else self.end

    def holds(self):
        """Each write's hold: the last write (at rest again) runs into the gap and is left out."""
        times = [t for t, _ in self.changes]
        return [b - a for a, b in zip(times, times[1:])]


def change_row(fields):
    return float(fields[0]), int(fields[1], 16)


def reads_row(fields):
    count, seconds, gap, gaps = int(fields[0]), float(fields[1]), int(fields[2]), int(fields[3])
    return {"reads": count, "seconds": seconds, "mean_read_interval_us": seconds / count * 1e6 if count else None,
            "longest_gap_us": gap, "gaps_over_1ms": gaps}


# linkprobe's rows by kind; kinds not here are skipped.
TRACE_ROWS = {"change": change_row, "line": WireLine, "reads": reads_row}


def read_trace(path):
    """linkprobe's rows: the lines on the wire, each with its changes, and the
    reads row as a dict, or None if the probe did not get to write it."""
    rows = {kind: [] for kind in TRACE_ROWS}
    with open(path) as trace:
        for kind, fields in probe_rows(trace):
            if kind in TRACE_ROWS:
                rows[kind].append(TRACE_ROWS[kind](fields))
    attach_changes(rows["line"], rows["change"])
    return rows["line"], (rows["reads"][-1] if rows["reads"] else None)


def attach_changes(wire, changes):
    """Gives each line on the wire the changes from the read that began it to
    the one that ended it, and after a terminator the return to rest."""
    times = [t for t, _ in changes]
    for line in wire:
        first, last = bisect.bisect_left(times, line.start), bisect.bisect_right(times, line.end)
        if (line.ending == "terminator" and first < last < len(changes)
                and changes[last][1] == REST and changes[last - 1][1] != REST):
            last += 1
        line.changes = changes[first:last]
