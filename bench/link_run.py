# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""One run of the link: the real Tellan sends lines to the real Harkel, both on the
console and on a register file of their own, while linkprobe watches the wire.

Yields fidelity (received lines against sent ones), latency (Harkel's printed
line against the line's first falling edge on the wire), the holds of every
write as the probe saw them, and Harkel's CPU time idle and receiving.

Three kinds of line meet here: the lines sent (Tellan's input), the lines
received (Harkel's output) and the lines on the wire, as linkprobe decoded them
with Harkel's own decoder (its `line` rows), each with the register's
changes that carried it.
"""

import bisect
import contextlib
import difflib
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import stats
from processes import stop

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from readback import ProbeLine, harkel_remarks, probe_rows, unescape  # noqa: E402

# The wire's numbers, as link/protocol.h has them.
HOLD = 0.01  # seconds each write is held
STROBE = 0x80
REST = 0x80

REALTIME_PRIORITY = 5  # below offcpu.py's watch, above every ordinary task
SETTLE_SECONDS = 1  # the probe and Harkel up and settled
LAST_PRINT_SECONDS = 0.5  # Harkel prints the last line
POLL_SECONDS = 5  # how often the harness looks at Tellan while it sends

# What each program writes to, in the run's folder.
LOGS = {"probe": "probe-trace.tsv", "probe_errors": "probe-stderr.txt",
        "Harkel": "harkel-stderr.txt", "Tellan": "tellan-stderr.txt"}
CONTEXT_SWITCHES = {"voluntary": "voluntary_ctxt_switches", "involuntary": "nonvoluntary_ctxt_switches"}


class ReadLines(threading.Thread):
    """Reads Harkel's standard output, stamping each line on CLOCK_MONOTONIC
    (Python's time.monotonic) the moment the read that completes it returns,
    and taking its escapes back to the bytes they stand for."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.fd = stream.fileno()
        self.lines = []  # (time, text)

    def run(self):
        pending = b""
        while True:
            chunk = os.read(self.fd, 65536)
            now = time.monotonic()
            if not chunk:
                break
            *complete, pending = (pending + chunk).split(b"\n")
            self.lines.extend((now, unescape(line.decode("latin-1"))) for line in complete)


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


class SchedulingWatch:
    """offcpu.py on a program: its waits for a CPU, for the diagnosis of losses."""

    def __init__(self, name, pid, out_dir):
        self.path = Path(out_dir) / f"offcpu-{name}.json"
        self.process = subprocess.Popen([sys.executable, str(Path(__file__).with_name("offcpu.py")),
                                         str(pid), str(self.path)])

    def finish(self):
        stop(self.process, signal.SIGTERM)
        return json.loads(self.path.read_text())


class MachineReadings:
    """The machine's load, busy share and steal time from creation to `figures()`."""

    def __init__(self):
        self.busy = stats.MachineBusy()
        self.steal = stats.steal_seconds()
        self.load = stats.load_average()

    def figures(self):
        machine_busy, others_busy = self.busy.shares()
        return {"load_average_before": self.load, "load_average_after": stats.load_average(),
                "machine_busy_share": machine_busy, "others_busy_share": others_busy,
                "steal_seconds": stats.steal_seconds() - self.steal}


class ReceivingCost:
    """Harkel's CPU time, context switches and waits in the run queue from
    creation to `figures()`."""

    def __init__(self, pid):
        self.pid = pid
        self.status = stats.process_status(pid)
        self.queue = stats.run_queue_seconds(pid)
        self.cpu, self.start = stats.cpu_seconds(pid), time.monotonic()

    def figures(self):
        seconds = time.monotonic() - self.start
        share = (stats.cpu_seconds(self.pid) - self.cpu) / seconds
        status, queue = stats.process_status(self.pid), stats.run_queue_seconds(self.pid)
        switches = {name: status.get(key, 0) - self.status.get(key, 0) for name, key in CONTEXT_SWITCHES.items()}
        return {"send_seconds": seconds, "harkel_cpu_receiving_share": share,
                "harkel_context_switches_receiving": switches,
                "harkel_run_queue_wait_seconds": (queue - self.queue
                                                  if queue is not None and self.queue is not None else None)}


def fresh_register(out_dir):
    """A register of the run's own, and the programs' environment for it. It
    is made here, empty and owner-only, as the programs make one: linkprobe,
    started first, opens an existing register only (and reads an empty one as
    the link at rest)."""
    register = out_dir / "register"
    register.unlink(missing_ok=True)
    os.close(os.open(register, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
    register.chmod(0o600)  # whatever the umask
    env = dict(os.environ, STROBELINK_UI="console", STROBELINK_PORT=str(register))
    env.pop("STROBELINK_DEBUG", None)
    return env


@contextlib.contextmanager
def open_logs(out_dir):
    """The programs' output files, by the names in LOGS."""
    with contextlib.ExitStack() as stack:
        yield {name: stack.enter_context(open(out_dir / file, "w")) for name, file in LOGS.items()}


class Programs:
    """Starts the run's programs on its register, each writing to its log, with
    the what-ifs and watches asked for."""

    def __init__(self, bin_dir, out_dir, logs, tellan_timer_slack, watch_scheduling, realtime):
        self.bin_dir, self.out_dir, self.logs = bin_dir, out_dir, logs
        self.env = fresh_register(out_dir)
        self.tellan_timer_slack, self.watch_scheduling, self.realtime = tellan_timer_slack, watch_scheduling, realtime
        self.watches = {}

    def start_probe(self):
        return subprocess.Popen([self.bin_dir / "linkprobe", "--monotonic", "--format", "tsv"],
                                stdout=self.logs["probe"], stderr=self.logs["probe_errors"],
                                stdin=subprocess.DEVNULL, env=self.env)

    def start_harkel(self):
        harkel = subprocess.Popen([self.bin_dir / "Harkel"], stdout=subprocess.PIPE, stderr=self.logs["Harkel"],
                                  stdin=subprocess.DEVNULL, env=self.env)
        self.prepare("Harkel", harkel.pid)
        return harkel

    def start_tellan(self):
        tellan = subprocess.Popen([self.bin_dir / "Tellan"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=self.logs["Tellan"], env=self.env)
        if self.tellan_timer_slack is not None:
            # A what-if: the timer slack of Tellan's main thread, which does the sending.
            Path(f"/proc/{tellan.pid}/timerslack_ns").write_text(str(self.tellan_timer_slack))
        self.prepare("Tellan", tellan.pid)
        return tellan

    def prepare(self, name, pid):
        if name in self.realtime:
            os.sched_setscheduler(pid, os.SCHED_FIFO, os.sched_param(REALTIME_PRIORITY))
        if self.watch_scheduling:
            self.watches[name] = SchedulingWatch(name, pid, self.out_dir)

    def waits(self):
        """Ends the watches: each watched program's waits for a CPU."""
        return {name: watch.finish() for name, watch in self.watches.items()}


def feed(stream, lines):
    try:
        for line in lines:
            stream.write(line.encode("ascii") + b"\n")
            stream.flush()
        stream.close()
    except BrokenPipeError:
        pass


def wait_for_sender(tellan, deadline):
    """Waits for Tellan to end; returns the other link programs seen meanwhile."""
    foreign = set()
    while tellan.poll() is None:
        foreign.update(stats.foreign_link_programs())
        if time.monotonic() > deadline:
            raise RuntimeError("Tellan did not finish")
        time.sleep(POLL_SECONDS)
    return foreign


def send(programs, lines, harkel_pid):
    """Tellan sends the lines: Harkel's cost meanwhile, and Tellan's exit status."""
    cost = ReceivingCost(harkel_pid)
    tellan = programs.start_tellan()
    threading.Thread(target=feed, args=(tellan.stdin, lines), daemon=True).start()
    foreign = wait_for_sender(tellan, deadline=time.monotonic() + len(lines) * 3 + 60)
    return tellan.returncode, {**cost.figures(), "foreign_link_programs_seen": sorted(foreign)}


def idle_share(pid, seconds):
    """The share of a core the process takes over `seconds` of doing nothing."""
    cpu, start = stats.cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (stats.cpu_seconds(pid) - cpu) / (time.monotonic() - start)


def run_programs(programs, lines, idle_seconds):
    """The probe and Harkel up, Harkel idle, then Tellan sending: Harkel's
    figures, its printed lines and the waits for a CPU watched."""
    probe = programs.start_probe()
    harkel = programs.start_harkel()
    printed = ReadLines(harkel.stdout)
    printed.start()
    try:
        time.sleep(SETTLE_SECONDS)
        figures = {"harkel_cpu_idle_share": idle_share(harkel.pid, idle_seconds), "harkel_idle_seconds": idle_seconds}
        tellan_status, sending = send(programs, lines, harkel.pid)
        time.sleep(LAST_PRINT_SECONDS)
    finally:
        harkel_status, probe_status = stop(harkel, signal.SIGTERM), stop(probe, signal.SIGINT)
        printed.join(5)
        waits = programs.waits()
    figures.update(sending, exit_status={"Tellan": tellan_status, "Harkel": harkel_status, "linkprobe": probe_status})
    return figures, printed.lines, waits


def keep_lines(out_dir, sent, received):
    (out_dir / "sent.txt").write_text("".join(line + "\n" for line in sent), encoding="latin-1")
    (out_dir / "received.txt").write_text("".join(f"{t:.6f} {line}\n" for t, line in received), encoding="latin-1")


def run(bin_dir, lines, out_dir, idle_seconds, label, *, tellan_timer_slack=None, watch_scheduling=False,
        realtime=()):
    """Sends `lines` once and returns the figures; leaves the raw material in out_dir.
    watch_scheduling: also record when Harkel and Tellan waited for a CPU (a
    real-time watcher that itself costs a little).
    tellan_timer_slack, realtime: what-ifs: Tellan's timer slack in ns; the
    programs ("Harkel", "Tellan") whose main thread runs at real-time priority."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    machine = MachineReadings()
    with open_logs(out_dir) as logs:
        programs = Programs(bin_dir, out_dir, logs, tellan_timer_slack, watch_scheduling, realtime)
        figures, received, waits = run_programs(programs, lines, idle_seconds)
    figures.update(machine.figures(), label=label, lines_sent=len(lines), tellan_timer_slack_ns=tellan_timer_slack,
                   realtime=list(realtime))
    keep_lines(out_dir, lines, received)
    wire, probe_reads = read_trace(out_dir / LOGS["probe"])
    figures["probe"] = probe_reads or {"summary": (out_dir / LOGS["probe_errors"]).read_text().strip()}
    figures.update(analyse(lines, [text for _, text in received], [t for t, _ in received], wire, waits))
    harkel_errors = (out_dir / LOGS["Harkel"]).read_text(encoding="latin-1")
    figures.update(remark_figures(figures["failures"], harkel_errors))
    figures["lines_before"] = lines_before_figures(lines, [text for _, text in received], harkel_errors, wire)
    return figures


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
