# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""A receiver held off: Harkel is stopped (SIGSTOP, SIGCONT) once for S ms at a
random moment inside every line the real Tellan sends, as a busy desktop holds
a program off its core. For each S: how many lines arrived whole, how many
Harkel remarked on as possibly incomplete, how many were damaged without a
remark, and how many were joined to the next or lost.
"""

import os
import random
import signal
import subprocess
import threading
import time
from pathlib import Path

from link_figures import remarked_lines
from link_run import ReadLines
from readback import HOLD
from processes import stop

LINE_TIMEOUT = 3.0  # far beyond a line's 2.6 s, the edge timeout and the pause


def is_subsequence(part, whole):
    it = iter(whole)
    return all(c in it for c in part)


def random_lines(count, rng):
    """Printable ASCII, 5 to 60 characters: each line long enough to stop Harkel inside."""
    return ["".join(chr(rng.randint(0x20, 0x7E)) for _ in range(rng.randint(5, 60))) for _ in range(count)]


def one_stall(bin_dir, lines, stall_ms, out_dir, rng):
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    register = out_dir / "register"
    register.unlink(missing_ok=True)
    env = dict(os.environ, STROBELINK_UI="console", STROBELINK_PORT=str(register))
    env.pop("STROBELINK_DEBUG", None)
    with open(out_dir / "harkel-stderr.txt", "w+") as harkel_err:
        harkel = subprocess.Popen([bin_dir / "Harkel"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=harkel_err)
        printed = ReadLines(harkel.stdout)
        printed.start()
        time.sleep(0.5)
        tellan = subprocess.Popen([bin_dir / "Tellan"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stalls = []  # how long Harkel was really stopped, seconds
        for text in lines:
            before = len(printed.lines)
            tellan.stdin.write((text + "\n").encode())
            tellan.stdin.flush()
            # Somewhere inside the line's 2(n+1) holds, past its first write.
            time.sleep(rng.uniform(0.005, 2 * (len(text) + 1) * HOLD - stall_ms / 1000))
            stopped = time.monotonic()
            harkel.send_signal(signal.SIGSTOP)
            time.sleep(stall_ms / 1000)
            harkel.send_signal(signal.SIGCONT)
            stalls.append(time.monotonic() - stopped)
            deadline = time.monotonic() + LINE_TIMEOUT
            while len(printed.lines) == before and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.25)  # Tellan's quiet time after the line
        tellan.stdin.close()
        stop(tellan, signal.SIGTERM, 30)
        stop(harkel, signal.SIGTERM)
        printed.join(5)
        harkel_err.seek(0)
        remarks = remarked_lines(harkel_err.read())
    received = [text for _, text in printed.lines]
    return classify(lines, received, remarks, stalls)


def classify(sent, received, remarks, stalls):
    """Lines are sent one at a time, each waited for, so received line k is
    sent line k unless one was lost or two were joined."""
    counts = {"whole": 0, "remarked": 0, "remarked_whole": 0, "damaged_unremarked": 0, "joined": 0, "lost": 0}
    examples = []
    if len(received) != len(sent):
        counts["lost"] = max(0, len(sent) - len(received))
    for k, (text, got) in enumerate(zip(sent, received), start=1):
        remarked = k in remarks
        if not is_subsequence(got, text):
            counts["joined"] += 1  # characters that are not this line's
            examples.append({"line": k, "sent": text, "received": got, "remarked": remarked})
        elif remarked:
            counts["remarked"] += 1
            counts["remarked_whole"] += got == text
        elif got == text:
            counts["whole"] += 1
        else:
            counts["damaged_unremarked"] += 1
            examples.append({"line": k, "sent": text, "received": got, "remarked": False})
    stalls.sort()
    return {"lines": len(sent), "counts": counts, "examples": examples[:5],
            "stall_median_ms": 1e3 * stalls[len(stalls) // 2] if stalls else None,
            "stall_max_ms": 1e3 * stalls[-1] if stalls else None}


def run(bin_dir, stalls_ms, lines_each, out_dir, seed, progress):
    rng = random.Random(seed)
    results = {}
    for stall_ms in stalls_ms:
        progress(f"held off {stall_ms} ms inside each of {lines_each} lines")
        lines = random_lines(lines_each, rng)
        results[str(stall_ms)] = one_stall(Path(bin_dir), lines, stall_ms, Path(out_dir) / f"held-off-{stall_ms}ms", rng)
    return results
