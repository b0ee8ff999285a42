# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""Start-up and memory of the window programs on Wayland (Weston, headless, drawing
with pixman), as shipped and without EGL.

Qt's Wayland client loads EGL to learn whether it may draw the window's
decorations (Qt 6.4), and with it the GPU's driver or, with none, Mesa's
llvmpipe; QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none keeps it from loading
any, and from drawing a title bar on a compositor that leaves that to the
client. The figures say what the driver costs. Start-up runs from just
before the program is started to its first frame: the first commit of its
surface with a buffer attached, which the client's own protocol log
(WAYLAND_DEBUG=client) shows as it sends it.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import stats
from processes import stop

VARIANTS = {"egl": {}, "no_egl": {"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION": "none"}}


def start_weston(runtime_dir, env):
    weston = subprocess.Popen(["weston", "--socket=bench", "--backend=headless-backend.so", "--use-pixman",
                               "--idle-time=0"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if (runtime_dir / "bench").exists():
            return weston
        time.sleep(0.05)
    stop(weston, signal.SIGTERM)
    raise RuntimeError("Weston did not start")


def status_kb(pid, field):
    return int(re.search(rf"^{field}:\s+(\d+)", Path(f"/proc/{pid}/status").read_text(), re.M).group(1))


def one_start(program, env, settle):
    started = time.monotonic()
    process = subprocess.Popen([str(program)], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, errors="replace")
    first_frame = None
    attached = False
    for line in process.stderr:
        if "wl_surface@" in line and ".attach(wl_buffer" in line:
            attached = True
        elif attached and "wl_surface@" in line and ".commit()" in line:
            first_frame = time.monotonic() - started
            break
    if first_frame is None:
        process.wait()
        raise RuntimeError(f"{program.name} drew no frame (status {process.returncode})")
    # Drain the log beside the program, so that it never waits on a full pipe.
    drain = subprocess.Popen(["cat"], stdin=process.stderr, stdout=subprocess.DEVNULL)
    time.sleep(settle)  # its first frames drawn; what it holds then
    maps = Path(f"/proc/{process.pid}/maps").read_text()
    figures = {"first_frame_s": first_frame, "vm_rss_kb": status_kb(process.pid, "VmRSS"),
               "vm_hwm_kb": status_kb(process.pid, "VmHWM"),
               "gl_driver_mapped": bool(re.search(r"/dri/|libLLVM|libgallium", maps))}
    stop(process, signal.SIGTERM)
    drain.wait()
    return figures


def run(bin_dir, trials, settle=1.0):
    """{program: {variant: summary}}: `trials` starts of each program in each variant, in turn, after one
    warm-up round that is not counted."""
    if shutil.which("weston") is None:
        return {"skipped": "weston is not installed"}
    work = Path(tempfile.mkdtemp(prefix="strobelink-bench-wayland-"))
    runtime_dir = work / "xdg-runtime"
    runtime_dir.mkdir(mode=0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime_dir), WAYLAND_DISPLAY="bench", QT_QPA_PLATFORM="wayland",
               STROBELINK_UI="window", STROBELINK_PORT=str(work / "register"), WAYLAND_DEBUG="client")
    for name in ("DISPLAY", "STROBELINK_DEBUG", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "XDG_SESSION_TYPE"):
        env.pop(name, None)
    results = {program: {variant: [] for variant in VARIANTS} for program in ("Tellan", "Harkel")}
    weston = start_weston(runtime_dir, {k: v for k, v in env.items() if k != "WAYLAND_DEBUG"})
    try:
        for round_number in range(trials + 1):
            for program, variants in results.items():
                for variant, extra in VARIANTS.items():
                    figures = one_start(bin_dir / program, dict(env, **extra), settle)
                    if round_number > 0:
                        variants[variant].append(figures)
    finally:
        stop(weston, signal.SIGTERM)
        shutil.rmtree(work, ignore_errors=True)
    return {program: {variant: {
        "trials": len(runs),
        "first_frame_median_s": stats.median([r["first_frame_s"] for r in runs]),
        "vm_rss_median_kb": stats.median([r["vm_rss_kb"] for r in runs]),
        "vm_hwm_median_kb": stats.median([r["vm_hwm_kb"] for r in runs]),
        "gl_driver_mapped": all(r["gl_driver_mapped"] for r in runs),
        "runs": runs} for variant, runs in variants.items()} for program, variants in results.items()}
