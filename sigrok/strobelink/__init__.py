# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers

'''
The strobe link of strobelink (Tellan sends, Harkel receives): a line of text
through the 8-bit data register of a PC parallel port. Each character is two
writes, each held at least 10 ms: its 7 bits with the strobe (D7) low, then
the same with the strobe high; a 0 ends the line, and the register rests at
0x80 between lines.

Channels: strobe is D7, d0 to d6 the character's bits. On a DB-25 parallel
port, clip D0 to D7 on pins 2 to 9 (pin 2 is d0, pin 8 is d6, pin 9 is the
strobe) and the analyser's ground on any of pins 18 to 25. linkprobe's Value
Change Dump names its wires so and lists them in this order (strobe first),
and needs no mapping.

Sample at 10 kHz or more. Every edge is placed to within one sample, and a
hold is judged short only when it is short by more than that: at 10 kHz a
stamp is exact to 0.1 ms, a hundredth of a hold, so that a second sender's
write a millisecond after another is told from a sender's own. Slower, holds
are judged ever more loosely, and a write briefer than a sample can go unseen.

The optional channel unknown is linkprobe's: 1 where the probe's reads were
more than 1 ms apart, too far for its stamps to be exact (a probe held off
stamps a change late, and the next hold looks short). No stretch it did not
see makes the decoder accuse the sender: it says, once on the line, that the
capture was blind where that could hide a character or whole lines (the
doubt linkprobe's own decoder gives), and on a hold that only looks short
that it is not judged.

Annotations: each write (its value and phase), each character, each line (as
Harkel prints it: a backslash as \\, a byte outside printable ASCII as \\xHH),
warnings against the sender in the words Harkel uses (a hold short of 10 ms,
writes closer than one sender makes them, phases that disagree, a register at
rest too soon for a terminator, a line whose head is missing, a sender gone
quiet for 0.5 s, a 128th character), and where the capture was blind. A line
without a warning or a blind word is the line that was sent.

Binary output "lines": the lines, one a line, as Harkel shows them.
'''

from .pd import Decoder
