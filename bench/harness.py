# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""strobelink's benchmarks: fidelity, latency and holds of the link between the real
Tellan and Harkel, on a quiet machine and with both cores loaded; Harkel's CPU
cost; start-up time and peak memory in real windows beside a bare Qt program.

Prints a table with the targets and writes everything to OUT/results.json.
Run through bench/run, which builds first.
"""

import argparse
import json
import os
import platform
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
import held_off  # noqa: E402
from report import print_table, table_rows  # noqa: E402
import lines_before  # noqa: E402
import link_run  # noqa: E402
from processes import stop  # noqa: E402
import stats  # noqa: E402
import wayland  # noqa: E402
import windows  # noqa: E402

DEFAULT_SEED = 1284
LONGEST_LINE = 127
SECONDS_PER_LINE = 1.49  # 63.5 characters of 20 ms, the terminator, 0.2 s at rest
HELD_OFF_MS = (5, 12, 15, 19, 25, 40)  # how long Harkel is stopped inside each line


def random_lines(count, seed):
    """Printable ASCII lines of 0 to 127 characters, every length equally likely."""
    rng = random.Random(seed)
    return ["".join(chr(rng.randint(0x20, 0x7E)) for _ in range(rng.randint(0, LONGEST_LINE)))
            for _ in range(count)]


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as meminfo:
        memory_kb = int(meminfo.readline().split()[1])
    debian = Path("/etc/debian_version").read_text().strip() if Path("/etc/debian_version").exists() else "?"
    return {"cpu_model": model, "cores": os.cpu_count(), "memory_gib": round(memory_kb / 2**20, 1),
            "kernel": platform.release(), "debian": debian, "load_average_at_start": stats.load_average()}


class CpuLoad:
    """stress-ng spinning on every core, for the length of a `with` block."""

    def __init__(self, workers):
        self.workers = workers

    def __enter__(self):
        self.process = subprocess.Popen(["stress-ng", "--cpu", str(self.workers), "--quiet"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        time.sleep(2)  # the workers are spinning
        if self.process.poll() is not None:
            raise RuntimeError("stress-ng did not start")
        return self

    def __exit__(self, *exc):
        stop(self.process, signal.SIGTERM, 20)  # stress-ng stops its own workers


def progress(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


def parse_arguments():
    parser = argparse.ArgumentParser(prog="bench/run", description="strobelink's benchmarks; bench/run builds first and passes --bin and --bare")
    parser.add_argument("--bin", required=True, type=Path, help="directory of the release build's programs")
    parser.add_argument("--bare", required=True, type=Path, help="the bare Qt program")
    parser.add_argument("--out", default=Path("bench/out"), type=Path)
    parser.add_argument("--lines", type=int, default=500, help="lines per fidelity run (default 500)")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--trials", type=int, default=10, help="window starts per program (default 10)")
    parser.add_argument("--idle-seconds", type=float, default=20, help="Harkel left idle this long")
    parser.add_argument("--revision", default="unknown", help="the source revision, for the record")
    parser.add_argument("--quick", action="store_true", help="20 lines, 3 window starts, 5 s idle: a try-out")
    parser.add_argument("--skip", action="append", default=[], choices=[name for name, _ in PARTS])
    parser.add_argument("--lines-before-lines", type=int, default=150, metavar="N",
                        help="short lines sent with the register at rest between them, counting the remark "
                             "that lines may be missing before a line (default 150)")
    parser.add_argument("--lines-before-pause", type=float, default=1.2, metavar="SECONDS",
                        help="from one of those lines to the next (default 1.2)")
    parser.add_argument("--held-off-lines", type=int, default=200, metavar="N",
                        help="lines for each stop length of the held-off receiver (default 200)")
    parser.add_argument("--quiet-wait", type=float, default=900, metavar="SECONDS",
                        help="before the quiet measurements wait up to this long for other work on the "
                             "machine to fall under 10 %% of its cores (default 900; 0: do not wait)")
    parser.add_argument("--watch-scheduling", action="store_true",
                        help="a diagnosis: record when Harkel and Tellan waited for a CPU (bench/offcpu.py, "
                             "real-time priority, root)")
    parser.add_argument("--realtime", action="append", default=[], choices=["Harkel", "Tellan"],
                        help="a what-if: run this program's main thread at real-time priority (SCHED_FIFO; root)")
    parser.add_argument("--tellan-timer-slack", type=int, metavar="NS",
                        help="a what-if: set Tellan's timer slack (kernel default 50000 ns) before it sends")
    args = parser.parse_args()
    if args.quick:
        args.lines, args.trials, args.idle_seconds, args.held_off_lines = 20, 3, 5, 10
        args.lines_before_lines = 20
    return args


class Job:
    """What the parts share: the options, the programs, the lines and the results so far."""

    def __init__(self, args):
        self.args = args
        self.bin_dir = args.bin.resolve()
        self.out = args.out.resolve()
        self.lines = random_lines(args.lines, args.seed)
        self.what_ifs = {"tellan_timer_slack": args.tellan_timer_slack, "watch_scheduling": args.watch_scheduling,
                         "realtime": args.realtime}
        self.minutes = (args.lines * SECONDS_PER_LINE + args.idle_seconds) / 60
        self.results = {"config": {"lines": args.lines, "seed": args.seed, "trials": args.trials,
                                   "revision": args.revision, "tellan_timer_slack_ns": args.tellan_timer_slack,
                                   "watch_scheduling": args.watch_scheduling, "realtime": args.realtime,
                                   "idle_seconds": args.idle_seconds,
                                   "started": time.strftime("%Y-%m-%d %H:%M:%S %z")},
                        "machine": machine(), "runs": {}}

    def save(self):  # after each part, so that an interrupted run keeps what it measured
        (self.out / "results.json").write_text(json.dumps(self.results, indent=2) + "\n")


def windows_part(job):
    progress(f"windows: {job.args.trials} starts each of the bare program, Tellan and Harkel under Xvfb")
    job.results["windows"] = windows.run({"bare": (job.args.bare.resolve(), "Bare"),
                                          "Tellan": (job.bin_dir / "Tellan", "Tellan"),
                                          "Harkel": (job.bin_dir / "Harkel", "Harkel")},
                                         job.args.trials, job.args.idle_seconds)


def wayland_part(job):
    progress(f"wayland: {job.args.trials} starts each of Tellan and Harkel on Weston, with and without EGL")
    job.results["wayland"] = wayland.run(job.bin_dir, job.args.trials)


def quiet_part(job):
    progress(f"quiet run: about {job.minutes:.0f} minutes")
    job.results["runs"]["quiet"] = link_run.run(job.bin_dir, job.lines, job.out / "quiet", job.args.idle_seconds,
                                                "quiet", **job.what_ifs)


def loaded_part(job):
    progress(f"loaded run (stress-ng --cpu 2): about {job.minutes:.0f} minutes")
    busy = stats.MachineBusy()
    with CpuLoad(2):
        run = link_run.run(job.bin_dir, job.lines, job.out / "loaded", job.args.idle_seconds, "loaded",
                           **job.what_ifs)
    # stress-ng has been waited for now, so it counts as the benchmark's own work.
    run["others_besides_stress_busy_share"] = busy.shares()[1]
    job.results["runs"]["loaded"] = run


def lines_before_part(job):
    args = job.args
    progress(f"lines before, loaded (stress-ng --cpu 2): {args.lines_before_lines} lines "
             f"{args.lines_before_pause} s apart, about "
             f"{args.lines_before_lines * args.lines_before_pause / 60:.0f} minutes")
    busy = stats.MachineBusy()
    with CpuLoad(2):
        figures = lines_before.run(job.bin_dir, args.lines_before_lines, args.lines_before_pause,
                                   job.out / "lines-before", args.seed)
    figures["machine_busy_share"], figures["others_busy_share"] = busy.shares()
    job.results["lines_before"] = figures


def held_off_part(job):
    job.results["held_off"] = held_off.run(job.bin_dir, HELD_OFF_MS, job.args.held_off_lines, job.out,
                                           job.args.seed, progress)


# The parts, in the order they run; --skip names them. Each waits first for
# other work on the machine to fall (stress-ng is to be the only other work
# in the loaded ones).
PARTS = [("windows", windows_part), ("wayland", wayland_part), ("quiet", quiet_part), ("loaded", loaded_part),
         ("lines-before", lines_before_part), ("held-off", held_off_part)]


def main():
    args = parse_arguments()
    job = Job(args)
    job.out.mkdir(parents=True, exist_ok=True)
    print(f"seed {args.seed}, {args.lines} lines", file=sys.stderr)
    for name, part in PARTS:
        if name in args.skip:
            continue
        if args.quiet_wait > 0:
            busy = stats.wait_for_quiet(args.quiet_wait, report=progress)
            progress(f"machine {busy * 100:.0f} % busy with other work; going ahead")
        part(job)
        job.save()
    job.results["config"]["finished"] = time.strftime("%Y-%m-%d %H:%M:%S %z")
    job.results["verdicts"] = [{"figure": r[0], "measured": r[1], "target": r[2], "verdict": r[3]}
                               for r in table_rows(job.results) if r[3] in ("pass", "MISS")]
    job.save()
    print_table(job.results)
    print(f"\nwritten to {job.out / 'results.json'}")


if __name__ == "__main__":
    main()
