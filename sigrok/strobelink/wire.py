# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
#
# The strobe link's wire: its numbers, a register value's parts, a line's
# text as the receiver shows it, and a read of the register.

# The wire's numbers, as link/protocol.h names them; the probe's stamp
# tolerance as tools/vcd_writer.h names it. The test that sets this decoder
# beside linkprobe's own (tests/probe/sigrok_agreement) fails should they part.
HOLD_SECONDS = 0.01                # holdSeconds
CLOCK_RATE_TOLERANCE = 0.001       # clockRateTolerance
QUIET_AFTER_LINE_SECONDS = 0.2     # quietAfterLineSeconds
EDGE_TIMEOUT_SECONDS = 0.5         # edgeTimeout
RECOVERY_HOLD_SECONDS = 0.7        # recoveryHoldSeconds
TEXT_BUFFER_SIZE = 128             # textBufferSize: 127 characters and the 0
STROBE_BIT = 0x80                  # strobeBit
DATA_BITS = 0x7F                   # dataBits
REST_LEVEL = 0x80                  # restLevel
PROBE_STAMP_TOLERANCE_SECONDS = 0.001  # VcdWriter::stampTolerance
LEAST_SAMPLE_RATE = 10000          # see the module's documentation

NS = 1000000000


def _shortest(seconds):
    # The least a sender's wait lasts on a clock that may run faster.
    return int(seconds * (1 - CLOCK_RATE_TOLERANCE) * 1e9)


HOLD = int(HOLD_SECONDS * 1e9)
SHORTEST_HOLD = _shortest(HOLD_SECONDS)
SHORTEST_QUIET = _shortest(HOLD_SECONDS + QUIET_AFTER_LINE_SECONDS)
SHORTEST_RECOVERY = _shortest(RECOVERY_HOLD_SECONDS)
SHORTEST_LINE = SHORTEST_HOLD
EDGE_TIMEOUT = int(EDGE_TIMEOUT_SECONDS * 1e9)


def strobe_high(value):
    return (value & STROBE_BIT) != 0


def character_of(value):
    return value & DATA_BITS


def register_value(pins):
    # pins: strobe, d0 to d6, as the channels are listed.
    return sum(pins[i + 1] << i for i in range(7)) | (pins[0] << 7)


def escaped(text):
    # As Harkel prints a line: nothing from the wire reaches a screen raw.
    out = []
    for byte in text:
        if byte == 0x5C:
            out.append('\\\\')
        elif 0x20 <= byte <= 0x7E:
            out.append(chr(byte))
        else:
            out.append('\\x%02X' % byte)
    return ''.join(out)


def milliseconds(ns):
    return int(ns / 1e6 + 0.5)


class Read:
    # One read of the register: some time between before and after it
    # showed value.
    __slots__ = ('before', 'after', 'value')

    def __init__(self, before, after, value):
        self.before, self.after, self.value = before, after, value
