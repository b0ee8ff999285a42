# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers

import sigrokdecode as srd

from .line_judge import (
    LineJudge,
    STEP_ENDED,
    STEP_STARTED,
    STEP_WAITING,
)
from .wire import (
    EDGE_TIMEOUT,
    HOLD_SECONDS,
    LEAST_SAMPLE_RATE,
    NS,
    PROBE_STAMP_TOLERANCE_SECONDS,
    REST_LEVEL,
    Read,
    SHORTEST_HOLD,
    character_of,
    escaped,
    register_value,
    strobe_high,
)


class SamplerateError(Exception):
    pass


class Decoder(srd.Decoder):
    api_version = 3
    id = 'strobelink'
    name = 'Strobelink'
    longname = 'strobelink line link'
    desc = 'Lines of text on a parallel port\'s data register, strobed by D7.'
    license = 'gplv3+'
    inputs = ['logic']
    outputs = ['strobelink']
    tags = ['PC']
    # In the order of linkprobe's dump, which sigrok-cli follows where no
    # channel is named on its command line.
    channels = ({'id': 'strobe', 'name': 'Strobe', 'desc': 'Strobe, data bit 7 (DB-25 pin 9)'},) + tuple(
        {'id': 'd%d' % i, 'name': 'D%d' % i, 'desc': 'Data bit %d (DB-25 pin %d)' % (i, i + 2)} for i in range(7))
    optional_channels = (
        {'id': 'unknown', 'name': 'Unknown', 'desc': 'linkprobe: 1 where its stamps are not exact'},
    )
    annotations = (
        ('write', 'Write'),
        ('character', 'Character'),
        ('line', 'Line'),
        ('warning', 'Warning'),
        ('blind', 'Capture blind'),
    )
    annotation_rows = (
        ('writes', 'Writes', (0,)),
        ('characters', 'Characters', (1,)),
        ('lines', 'Lines', (2,)),
        ('warnings', 'Warnings', (3, 4)),
    )
    binary = (
        ('lines', 'Lines, one a line, as the receiver shows them'),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.samplerate = None

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)
        self.out_binary = self.register(srd.OUTPUT_BINARY)
        self.out_python = self.register(srd.OUTPUT_PYTHON)

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def time(self, sample):
        return sample * NS // self.samplerate

    def sample_at(self, ns):
        return -(-ns * self.samplerate // NS)

    def put_ann(self, ss, es, cls, texts):
        self.put(ss, es, self.out_ann, [cls, texts])

    def decode(self):
        if not self.samplerate:
            raise SamplerateError('strobelink needs the sample rate')
        edges = self.prepare()
        judge = LineJudge()
        self.begin(judge, self.wait())
        while True:
            conds = list(edges)
            if judge.receiving() and not self.unknown:
                # The first read whose start is past the sender's timeout.
                timeout_sample = self.sample_at(judge.last_change + EDGE_TIMEOUT + self.tolerance)
                conds.append({'skip': max(1, timeout_sample - self.samplenum)})
            pins = self.wait(conds)
            t = self.time(self.samplenum)
            if self.has_unknown and pins[8] == 1:
                if not self.unknown:
                    self.go_blind(judge, t)
                continue
            self.step(judge, t, register_value(pins))

    def prepare(self):
        """The edges to wait on; how exact a stamp is (self.tolerance)."""
        self.has_unknown = self.has_channel(8)
        self.sample_ns = -(-NS // self.samplerate)
        # How far before its stamp an edge can have been.
        self.tolerance = self.sample_ns + (int(PROBE_STAMP_TOLERANCE_SECONDS * NS) if self.has_unknown else 0)
        if self.samplerate < LEAST_SAMPLE_RATE:
            self.put_ann(0, 0, 3, ['sampled at %d Hz, below %d: holds are judged only to %.1f ms'
                                   % (self.samplerate, LEAST_SAMPLE_RATE, self.sample_ns / 1e6)])
        edges = [{i: 'e'} for i in range(8)]  # strobe, d0 to d6
        if self.has_unknown:
            edges.append({8: 'e'})
        return edges

    def begin(self, judge, pins):
        """The capture's first sample: a read, or the start of a blind stretch."""
        value = register_value(pins)
        self.unknown = self.has_unknown and pins[8] == 1
        self.line_ss = None
        self.char_ss = None
        self.write_ss = self.samplenum
        self.write_value = value
        self.write_t = self.time(self.samplenum)
        self.write_blind = False    # the write began where a blind stretch ended
        self.blind_from = None      # the sample where the capture went blind
        self.fall = None            # the time the last blind stretch ended
        self.span_start = None      # when it began
        if not self.unknown:
            self.feed(judge, Read(self.time(self.samplenum), self.time(self.samplenum), value), False)
        else:
            self.span_start = self.time(self.samplenum)
            self.blind_from = self.samplenum

    def go_blind(self, judge, t):
        """Went blind where the last read that saw the register began. A
        stretch begun at the dump's last step is the read that step stated;
        if that read ended a blind stretch itself, it may have begun as early
        as that one."""
        previous = judge.previous
        if previous is not None and t <= previous.after + 2 * self.sample_ns:
            if self.fall is not None and previous.after == self.fall:
                previous.before = min(previous.before, self.span_start)
        elif previous is not None:
            self.feed(judge, Read(t - self.sample_ns, t, previous.value), False)
        self.span_start = judge.previous.before if judge.previous else t
        self.blind_from = self.samplenum
        self.unknown = True

    def step(self, judge, t, new_value):
        """A sample the capture saw: after a blind stretch, an edge, or the
        sender's timeout."""
        tolerance = self.tolerance
        if self.unknown:
            # Seen again: one read, as far from the last as the blind
            # stretch was long.
            self.unknown = False
            self.fall = t
            before = t if judge.previous is None else max(t - tolerance, judge.previous.after)
            self.change(judge, Read(before, t, new_value), True, t)
        elif new_value == judge.previous.value:
            # The sender's timeout: a read of the same value.
            self.hold(judge, t, tolerance)
        else:
            # An edge seen: the read before it as late as the capture allows.
            if judge.previous.after < t - tolerance:
                self.hold(judge, t - tolerance, tolerance)
            before = max(t - tolerance, judge.previous.after)
            self.change(judge, Read(before, t, new_value), False, t)

    def hold(self, judge, t, tolerance):
        '''The register held its value, seen all the while, up to t.'''
        previous = judge.previous
        if previous is None or t <= previous.after:
            return
        self.feed(judge, Read(max(t - tolerance, previous.after), t, previous.value), False)

    def change(self, judge, read, blind, t):
        old_value = self.write_value
        old_t = self.write_t
        self.feed(judge, read, blind)
        if read.value == old_value:
            return
        # The write before this one ends here, or where the capture went blind.
        self.put_write(self.write_ss, self.blind_from if blind else self.samplenum, old_value)
        hold = t - old_t
        if not judge.held:
            if read.value == REST_LEVEL:
                why = 'at rest after %.1f ms: too soon for a terminator' % (hold / 1e6)
            elif strobe_high(read.value) and not strobe_high(old_value) and \
                    character_of(read.value) != character_of(old_value):
                why = 'its two phases disagree: 0x%02X low, then 0x%02X high' % (old_value, read.value)
            else:
                why = 'a hold of %.1f ms, short of %d ms: faster than one sender writes' \
                      % (hold / 1e6, HOLD_SECONDS * 1000)
            self.put_ann(self.write_ss, self.samplenum, 3, [why])
        elif hold + self.tolerance < SHORTEST_HOLD and (blind or self.write_blind):
            # Short by the stamps, which the blind stretch makes late: said,
            # not held against the sender.
            self.put_ann(self.blind_from if blind else self.write_ss, self.samplenum, 4,
                         ['the capture was blind here: a hold of %.1f ms is not judged' % (hold / 1e6)])
        self.write_ss = self.samplenum
        self.write_value = read.value
        self.write_t = t
        self.write_blind = blind


    def put_write(self, ss, es, value):
        phase = 'high' if strobe_high(value) else 'low'
        c = character_of(value)
        if value == REST_LEVEL:
            texts = ['0x%02X rest' % value, '%02X' % value]
        elif c == 0:
            texts = ['0x%02X %s: end of line' % (value, phase), '%02X' % value]
        else:
            texts = ['0x%02X %s \'%s\'' % (value, phase, escaped(bytes([c]))), '%02X' % value]
        self.put_ann(ss, es, 0, texts)
        self.put(ss, es, self.out_python, ['WRITE', value])

    def feed(self, judge, read, blind):
        length = len(judge.text) if judge.receiving() else None
        step = judge.read(read, blind)
        sample = self.samplenum
        if step == STEP_STARTED or (step == STEP_ENDED and length is None):
            self.line_ss = sample  # an empty line begins and ends at once
            self.char_ss = None
            length = 0
        if step != STEP_WAITING and len(judge.text) > length:
            if self.char_ss is not None:
                self.put_character(self.char_ss, sample, judge.text[length - 1])
            self.char_ss = sample
        if step != STEP_ENDED:
            return
        if self.char_ss is not None:
            self.put_character(self.char_ss, sample, judge.text[-1])
        ss, self.line_ss, self.char_ss = self.line_ss, None, None
        text = escaped(judge.text)
        self.put_ann(ss, sample, 2, ['line "%s"' % text, '"%s"' % text])
        warnings = judge.warnings()
        blind = judge.blind_words()
        if warnings:
            self.put_ann(ss, sample, 3, ['; '.join(warnings)])
        if blind:
            self.put_ann(ss, sample, 4, ['; '.join(blind)])
        self.put(ss, sample, self.out_binary, [0, (text + '\n').encode('ascii')])
        self.put(ss, sample, self.out_python, ['LINE', {'text': bytes(judge.text), 'warnings': warnings,
                                                        'blind': blind}])

    def put_character(self, ss, es, code):
        self.put_ann(ss, es, 1, ["'%s'" % escaped(bytes([code])), escaped(bytes([code]))])
        self.put(ss, es, self.out_python, ['CHARACTER', code])
