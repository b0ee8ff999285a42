# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""The figures of one run of the link (link_run.py), from the lines sent, the
lines Harkel received and printed, its remarks, and the lines on the wire as
linkprobe decoded them: fidelity, each failure told, latency, the holds, and
the lines Harkel said it may have missed."""

import difflib
import re
import sys
from pathlib import Path

import stats

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from readback import HOLD, STROBE, harkel_remarks  # noqa: E402


def remarked_lines(errors):
    """The numbers of the lines Harkel said may be incomplete, 1 for its first."""
    return set(harkel_remarks(errors))


def remark_figures(failures, harkel_errors):
    remarked = remarked_lines(harkel_errors)
    # A line that is not whole and that Harkel showed without a remark, or
    # did not show at all: what its remarks promise never happens.
    return {"lines_remarked_on": len(remarked),
            "failures_unremarked": sum(1 for f in failures if f.get("received_line") not in remarked)}


LINES_BEFORE = re.compile(r"Harkel: line (\d+) may be incomplete: (?:.*; )?reads (\d+) ms apart could hide whole lines "
                          r"before it")
WIRE_LINES_BEFORE = re.compile(r"(?:^|; )reads \d+ ms apart could hide whole lines before it")


def lines_before_figures(sent, received, harkel_errors, wire):
    """How often Harkel said that lines may be missing before a line, and of
    those, how often it showed the line sent just before right before it:
    nothing was lost, and the remark was the price of a stall. The same for
    linkprobe's rows."""
    matched_pairs, differences = compare(sent, received)
    # Lines shown whole or altered, by the sent line they show.
    matched = {j: i for i, j in matched_pairs}
    matched.update((j, i) for kind, i, j in differences if kind == "altered")
    found = [m for m in map(LINES_BEFORE.match, harkel_errors.splitlines()) if m]
    remarked = {int(m.group(1)) for m in found}
    gaps = sorted(int(m.group(2)) / 1e3 for m in found)
    nothing_lost = 0
    for number in remarked:
        j = number - 1  # Harkel counts from 1
        i = matched.get(j)
        if i is not None and (j == 0 and i == 0 or j > 0 and matched.get(j - 1) == i - 1):
            nothing_lost += 1
    return {"harkel_remarks": len(remarked), "harkel_remarks_nothing_lost": nothing_lost,
            "harkel_gap_median_s": stats.median(gaps), "harkel_gap_max_s": max(gaps, default=None),
            "harkel_lines_shown": len(received), "lines_missing": sum(d[0] == "missing" for d in differences),
            "lines_altered": sum(d[0] == "altered" for d in differences),
            "probe_remarks": sum(1 for line in wire if WIRE_LINES_BEFORE.search(line.remark)),
            "probe_lines": len(wire)}


def align(expected, got):
    """Pairs of indices whose texts are equal, in order, and the stretches between them."""
    matcher = difflib.SequenceMatcher(None, expected, got, autojunk=False)
    return matcher.get_opcodes()


def compare(sent, received):
    """Sent against received, line by line in order: the pairs (sent index,
    received index) received whole, and the rest as (kind, sent index or None,
    received index or None)."""
    matched, differences = [], []
    for tag, a0, a1, b0, b1 in align(sent, received):
        if tag == "equal":
            matched.extend(zip(range(a0, a1), range(b0, b1)))
            continue
        pairs = min(a1 - a0, b1 - b0) if tag == "replace" else 0
        differences += [("altered", a0 + k, b0 + k) for k in range(pairs)]
        differences += [("missing", i, None) for i in range(a0 + pairs, a1)]
        differences += [("extra", None, j) for j in range(b0 + pairs, b1)]
    return matched, differences


def wire_map(sent, wire):
    """Sent line index -> index of the line on the wire that carried it exactly."""
    mapping = {}
    for tag, a0, a1, b0, _ in align(sent, [line.text for line in wire]):
        if tag == "equal":
            mapping.update(zip(range(a0, a1), range(b0, b0 + a1 - a0)))
    return mapping


def timing_map(sent, wire, carried):
    """Sent line index -> the line on the wire that was its time there. Where
    the probe missed a change, the wire still carried the line: Tellan cannot
    skip a write. With one line seen on the wire per line sent, position tells."""
    if len(wire) == len(sent):
        return {i: carried.get(i, i) for i in range(len(sent))}
    return dict(carried)


def line_before(wire, moment):
    """The index of the last line on the wire that began at or before `moment`."""
    return max((k for k, line in enumerate(wire) if line.first_edge <= moment), default=None)


def analyse(sent, received, received_times, wire, waits=None):
    """Fidelity, latency and holds of one run, from the lines sent, the lines
    received and their times, and the lines on the wire."""
    waits = waits or {}
    carried = wire_map(sent, wire)
    matched, differences = compare(sent, received)
    failures = Failures(sent, received, received_times, wire, carried, waits)
    return {
        "scheduling": scheduling_figures(waits),
        "lines_received": len(received),
        "lines_whole": len(matched),
        "fidelity_share": len(matched) / len(sent) if sent else None,
        "counts": {kind: sum(d[0] == kind for d in differences) for kind in ("missing", "altered", "extra")},
        "failures": [failures.describe(*d) for d in differences],
        "lines_on_wire": len(wire),
        "lines_on_wire_every_write_seen": sum(line.every_write_seen for line in wire),
        "lines_on_wire_as_sent": len(carried),
        "latency": latency_figures(sent, matched, received_times, wire, carried),
        "holds": hold_figures(wire),
    }


def latency_figures(sent, matched, received_times, wire, carried):
    """Of each line received whole whose every write the probe saw: how much
    later than the link's own time it was printed, split at its terminator."""
    excess, stretch, receiver = [], [], []
    for i, j in matched:
        k = carried.get(i)
        if k is None or not wire[k].every_write_seen:
            continue
        line, own_time = wire[k], 2 * HOLD * len(sent[i])
        excess.append(received_times[j] - line.first_edge - own_time)
        stretch.append(line.end - line.first_edge - own_time)
        receiver.append(received_times[j] - line.end)
    return {
        "lines": len(excess),
        "excess_median_s": stats.median(excess),
        "excess_p99_s": stats.percentile(excess, 99),
        "excess_max_s": max(excess, default=None),
        "link_stretch_median_s": stats.median(stretch),
        "link_stretch_p99_s": stats.percentile(stretch, 99),
        "receiver_after_terminator_median_s": stats.median(receiver),
        "receiver_after_terminator_p99_s": stats.percentile(receiver, 99),
        "receiver_after_terminator_max_s": max(receiver, default=None),
    }


def hold_figures(wire):
    """Every write's hold on the lines on the wire whose every write the probe saw."""
    held = [(h, line.first_edge) for line in wire if line.every_write_seen for h in line.holds()]
    holds = [h for h, _ in held]
    return {
        "count": len(holds),
        "median_s": stats.median(holds),
        "p99_s": stats.percentile(holds, 99),
        "max_s": max(holds, default=None),
        "over_11ms": sum(h > 0.011 for h in holds),
        "longest": [{"hold_s": h, "line_first_edge": t} for h, t in sorted(held, reverse=True)[:5]],
    }


def scheduling_figures(waits):
    figures = {}
    for name, watched in waits.items():
        lengths = [seconds for _, seconds in watched["waits"]]
        figures[name] = {"waits_over_10ms": sum(x > 0.010 for x in lengths),
                         "waits_over_2ms": len(lengths), "longest_wait_s": max(lengths, default=0),
                         "watch_longest_sample_period_s": watched["longest_sample_period_s"]}
    return figures


def waits_in(waits, line, before=0.05, after=0.3):
    """The waits for a CPU that overlap a line's time on the wire (and the 0.3 s
    after it), as offsets from its first falling edge, with the characters on
    the wire as the wait began and ended."""
    start, end = line.first_edge - before, line.last_change + after
    falls = [t for t, v in line.changes if not v & STROBE]

    def character_at(moment):
        return sum(t <= moment for t in falls) - 1

    return [{"from_s": round(seen - seconds - line.first_edge, 6), "seconds": round(seconds, 6),
             "from_character": character_at(seen - seconds), "to_character": character_at(seen)}
            for seen, seconds in waits if seen - seconds <= end and seen >= start]


class Failures:
    """Describes each line not received whole with what the wire and the
    watchers saw of it."""

    def __init__(self, sent, received, received_times, wire, carried, waits):
        self.sent, self.received, self.received_times = sent, received, received_times
        self.wire, self.carried, self.waits = wire, carried, waits
        self.timing = timing_map(sent, wire, carried)

    def describe(self, kind, i, j):
        entry = {"kind": kind}
        if i is not None:
            entry.update(self.sent_side(i))
        if j is not None:
            entry.update(self.received_side(j))
        entry.update(self.how(kind, i, j))
        entry.update(self.waits_around(i, j))
        return entry

    def sent_side(self, i):
        line = self.sent[i]
        entry = {"line": i + 1, "sent": line, "sent_length": len(line), "on_wire_as_sent": i in self.carried}
        if i in self.carried:
            on_wire = self.wire[self.carried[i]]
            holds = on_wire.holds()
            longest = max(range(len(holds)), key=holds.__getitem__) if holds else None
            entry.update(first_edge=on_wire.first_edge, wire_every_write_seen=on_wire.every_write_seen,
                         longest_hold_s=holds[longest] if holds else None, longest_hold_write=longest)
        return entry

    def received_side(self, j):
        at = self.received_times[j]
        entry = {"received_line": j + 1, "received": self.received[j], "received_at": at}
        k = line_before(self.wire, at)
        if k is not None:  # what the wire carried around that moment, for lines Harkel made up
            on_wire = self.wire[k]
            entry.update(nearest_wire_text=on_wire.text, nearest_wire_first_edge=on_wire.first_edge,
                         nearest_wire_terminator_edge=on_wire.end, nearest_wire_end=on_wire.last_change,
                         nearest_wire_ending=on_wire.ending, nearest_wire_remark=on_wire.remark)
        return entry

    def how(self, kind, i, j):
        if kind == "altered":
            return {"how": describe_difference(self.sent[i], self.received[j]),
                    "first_lost_character": first_lost(self.sent[i], self.received[j])}
        if kind == "extra":
            return {"how": "extra empty line" if self.received[j] == "" else "extra line"}
        return {}

    def waits_around(self, i, j):
        # A line Harkel made up: the line on the wire it arrived in or after.
        k = self.timing.get(i) if i is not None else line_before(self.wire, self.received_times[j])
        if k is None:
            return {}
        return {f"{name}_waits": waits_in(watched["waits"], self.wire[k]) for name, watched in self.waits.items()}


def first_lost(sent, received):
    """The index of the first sent character that did not arrive in its place."""
    for index, (a, b) in enumerate(zip(sent, received)):
        if a != b:
            return index
    return min(len(sent), len(received))


def describe_difference(sent, received):
    if received == "":
        return "empty line"
    if sent.startswith(received):
        return f"cut: {len(received)} of {len(sent)} characters, the rest missing"
    if sent.endswith(received):
        return f"head missing: the first {len(sent) - len(received)} characters"
    matcher = difflib.SequenceMatcher(None, sent, received, autojunk=False)
    missing, extra = [], []
    for tag, a0, a1, b0, b1 in matcher.get_opcodes():
        if tag in ("delete", "replace"):
            missing.append(f"{a0}..{a1 - 1}" if a1 - a0 > 1 else str(a0))
        if tag in ("insert", "replace"):
            extra.append(received[b0:b1])
    parts = []
    if missing:
        parts.append("characters missing at " + ", ".join(missing))
    if extra:
        parts.append("characters not sent: " + ", ".join(repr(e) for e in extra))
    return "; ".join(parts)
