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

import contextlib
import json
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import stats
from processes import stop

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from readback import unescape  # noqa: E402

from link_figures import analyse, lines_before_figures, remark_figures  # noqa: E402
from wire_trace import read_trace  # noqa: E402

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
