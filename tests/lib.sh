# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
# What the shell tests and the demo share: bounded waits on a program's
# state, read from /proc. Sourced; it defines functions only.

# wait_until TENTHS COMMAND...: COMMAND, every 0.1 s until it succeeds, for
# at most TENTHS tenths of a second; fails if it never does.
wait_until() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# has_ended PID: the process is gone, or a zombie nobody has waited for.
has_ended() {
  local state
  state=$(sed -n 's/^State:\t\(.\).*/\1/p' "/proc/$1/status" 2>/dev/null) || true
  [ -z "$state" ] || [ "$state" = Z ]
}

# catches_sigterm PID: bit 15 of its caught signals. A program of ours
# catches signals first of all as it starts.
catches_sigterm() {
  local mask
  mask=$(sed -n 's/^SigCgt:\t//p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}

# holds_open PID PATH: PATH is among its open files.
holds_open() { find "/proc/$1/fd" -lname "$2" 2>/dev/null | grep -q .; }

# wait_ready PID TENTHS [REGISTER]: a program of ours is up once it catches
# SIGTERM and holds its register open (it catches signals before it opens
# the register). Fails if it ends first, or is not up in time.
wait_ready() {
  local pid=$1 tenths=$2 register=${3:-}
  for _ in $(seq "$tenths"); do
    has_ended "$pid" && return 1
    if catches_sigterm "$pid" && { [ -z "$register" ] || holds_open "$pid" "$register"; }; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
