# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""How often Harkel, and linkprobe, say that lines may be missing before a
line when none were: the price of the remark on a busy machine.

Reads while the register rests that come more than a hold apart (after the
sender's quiet) could hide a whole empty line, so every stall of Harkel's
timer that long, between lines, shows as the remark on the next line. Tellan
sends short lines with the register at rest for a while between them, as a
user does, so that most of the run is Harkel reading a resting register.
"""

import random
import signal
import time
from pathlib import Path

import link_figures
import link_run
import wire_trace
from link_run import LOGS, ReadLines
from processes import stop

SETTLE_SECONDS = 1  # the probe and Harkel up and settled
LAST_PRINT_SECONDS = 0.5
LONGEST_LINE = 20  # short lines: the run is mostly rest


def short_lines(count, seed):
    rng = random.Random(seed)
    return ["".join(chr(rng.randint(0x20, 0x7E)) for _ in range(rng.randint(0, LONGEST_LINE)))
            for _ in range(count)]


def run(bin_dir, count, pause, out_dir, seed):
    """Sends `count` lines, one every `pause` seconds, and counts the remarks."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    lines = short_lines(count, seed)
    with link_run.open_logs(out_dir) as logs:
        programs = link_run.Programs(bin_dir, out_dir, logs, None, False, ())
        probe = programs.start_probe()
        harkel = programs.start_harkel()
        printed = ReadLines(harkel.stdout)
        printed.start()
        started = time.monotonic()
        try:
            time.sleep(SETTLE_SECONDS)
            tellan = programs.start_tellan()
            for text in lines:
                tellan.stdin.write(text.encode("ascii") + b"\n")
                tellan.stdin.flush()
                time.sleep(pause)  # the register at rest until the next: what is measured
            tellan.stdin.close()
            tellan_status = stop(tellan, signal.SIGTERM, 30)
            time.sleep(LAST_PRINT_SECONDS)
        finally:
            harkel_status, probe_status = stop(harkel, signal.SIGTERM), stop(probe, signal.SIGINT)
            printed.join(5)
    seconds = time.monotonic() - started
    link_run.keep_lines(out_dir, lines, printed.lines)
    wire, reads = wire_trace.read_trace(out_dir / LOGS["probe"])
    harkel_errors = (out_dir / LOGS["Harkel"]).read_text(encoding="latin-1")
    figures = link_figures.lines_before_figures(lines, [text for _, text in printed.lines], harkel_errors, wire)
    figures.update(lines_sent=len(lines), pause_s=pause, seconds=seconds, probe=reads or {},
                   exit_status={"Tellan": tellan_status, "Harkel": harkel_status, "linkprobe": probe_status})
    return figures
