# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""Ending the processes a benchmark starts."""

import subprocess


def stop(process, sig, timeout=10):
    """Sends `sig` unless the process has ended, waits up to `timeout` seconds,
    then kills it; returns its exit status."""
    if process.poll() is None:
        process.send_signal(sig)
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()
