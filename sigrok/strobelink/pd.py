# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers

import sigrokdecode as srd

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

WAITING_FOR_START, WAITING_FOR_CHANGE, WAITING_FOR_REST, RECEIVING = range(4)
STEP_WAITING, STEP_STARTED, STEP_RECEIVING, STEP_ENDED = range(4)
END_TERMINATOR, END_CUT, END_QUIET = range(3)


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


def most_writes_between(earlier, later, value_since):
    # n writes span at least n - 1 holds; a value seen for a while bounds the
    # writes after it more tightly than the gap alone.
    by_gap = (later.after - earlier.before) // HOLD + 1
    if value_since is None:
        return by_gap
    return min(by_gap, (later.after - value_since) // HOLD)


def fewest_writes_between(earlier, later):
    # Every write flips the strobe, and a character's two writes carry the
    # same data.
    if earlier == later:
        return 0
    if strobe_high(earlier) == strobe_high(later):
        return 2
    if strobe_high(earlier) or character_of(earlier) == character_of(later):
        return 1
    return 3


def could_hide_a_character(earlier, later, value_since):
    return most_writes_between(earlier, later, value_since) >= fewest_writes_between(earlier.value, later.value) + 2


class Remarks:
    __slots__ = ('line_hiding_gap', 'head_missed', 'head_missed_blind', 'character_hiding_gap',
                 'rest_too_soon', 'changed_too_fast')

    def __init__(self):
        self.line_hiding_gap = 0
        self.head_missed = False
        self.head_missed_blind = False  # only because the capture was blind just before it
        self.character_hiding_gap = 0
        self.rest_too_soon = False
        self.changed_too_fast = False


class LineJudge:
    '''The receiver's line decoder (link/line_decoder.cpp), on the reads that a
    capture stands for: a read at each edge, and one as late as the capture
    allows before it, so that each doubt and each line is the one the
    receiver's decoder would find on reads so placed.'''

    def __init__(self):
        self.state = WAITING_FOR_START
        self.previous = None
        self.value_since = None
        self.latest_write = None
        self.last_change = 0
        self.next_line_from = None
        self.line_hiding_gap = 0
        self.text = bytearray()
        self.start = self.end = 0
        self.ending = END_TERMINATOR
        self.remarks = Remarks()
        self.held = True
        self.awaiting_change = False  # begun by the capture's first read, no sender seen yet
        self.blind = False            # the read now fed ends a stretch not seen

    def kept_holds(self, earlier, later):
        # The fewest writes between the reads, each as early as one sender
        # could have made it: if even the last is after the later read, no
        # sender that keeps its holds made them.
        writes = fewest_writes_between(earlier.value, later.value)
        if writes == 0:
            return True
        first = earlier.before
        if self.latest_write is not None:
            first = max(first, self.latest_write + SHORTEST_HOLD)
        last = first + (writes - 1) * SHORTEST_HOLD
        self.latest_write = min(last, later.after)
        return last <= later.after

    def note_line_hiding_gap(self, read, needed):
        if self.previous is None or self.next_line_from is None or not self.blind:
            return
        if read.after - self.next_line_from >= needed:
            self.line_hiding_gap = max(self.line_hiding_gap, read.after - self.previous.before)

    def update_next_line_from(self, read, step):
        if self.state == RECEIVING:
            self.next_line_from = None
            return
        if self.state == WAITING_FOR_REST:
            self.next_line_from = read.before + SHORTEST_RECOVERY
            return
        if step != STEP_ENDED:
            self.next_line_from = max(read.before if self.next_line_from is None else self.next_line_from,
                                      read.before)
            return
        r = self.remarks
        whole = self.ending == END_TERMINATOR and not r.rest_too_soon and not r.changed_too_fast
        rest_after = self.previous.before if read.value == REST_LEVEL and self.previous is not None else read.before
        self.next_line_from = rest_after + SHORTEST_QUIET if whole else read.before

    def read(self, read, blind=False):
        '''Feeds one read; blind: the capture did not see the register since
        the read before (else it saw every change, and reads this close can
        hide nothing).'''
        self.blind = blind
        held = self.previous is None or self.kept_holds(self.previous, read)
        self.held = held
        if self.state != RECEIVING and read.value == REST_LEVEL:
            self.note_line_hiding_gap(read, SHORTEST_LINE)
        step = STEP_WAITING
        if self.state == WAITING_FOR_REST:
            if read.value == REST_LEVEL:
                self.state = WAITING_FOR_START
        elif self.state == WAITING_FOR_CHANGE:
            if read.value != self.previous.value:
                self.state = WAITING_FOR_START
                step = self.begin(read, held)
        elif self.state == WAITING_FOR_START:
            step = self.begin(read, held)
        else:
            step = self.follow(read, held)
        self.update_next_line_from(read, step)
        if self.previous is not None and self.previous.value != read.value:
            self.value_since = self.previous.before
        self.previous = read
        return step

    def begin(self, read, held):
        if read.value == REST_LEVEL:
            return STEP_WAITING
        character = character_of(read.value)
        # A 0 found by the first read ends a line none of which was seen: no
        # line, and the register must change before one begins.
        if self.previous is None and character == 0:
            self.state = WAITING_FOR_CHANGE
            return STEP_WAITING
        self.note_line_hiding_gap(read, SHORTEST_LINE + SHORTEST_QUIET)
        self.state = RECEIVING
        self.text = bytearray()
        self.start = self.end = self.last_change = read.before
        self.ending = None
        self.remarks = Remarks()
        self.remarks.line_hiding_gap, self.line_hiding_gap = self.line_hiding_gap, 0
        # Found off rest by the first read: nothing yet shows a sender there.
        self.awaiting_change = self.previous is None
        r = self.remarks
        if self.previous is None or self.previous.value != REST_LEVEL:
            r.head_missed = True
        elif self.blind and could_hide_a_character(self.previous, read, self.value_since):
            r.head_missed = r.head_missed_blind = True
        r.changed_too_fast = not held
        if character == 0:
            return self.finish(read.after, END_TERMINATOR)
        self.store(character)
        return STEP_STARTED

    def follow(self, read, held):
        previous = self.previous
        self.end = read.after
        r = self.remarks
        if not held:
            if read.value == REST_LEVEL:
                r.rest_too_soon = True
            else:
                r.changed_too_fast = True
        if self.blind and could_hide_a_character(previous, read, self.value_since):
            r.character_hiding_gap = max(r.character_hiding_gap, read.after - previous.before)
        if read.value == previous.value:
            if read.before - self.last_change >= EDGE_TIMEOUT:
                if self.awaiting_change:
                    return self.forget(WAITING_FOR_REST)
                return self.finish(self.last_change + EDGE_TIMEOUT, END_QUIET)
            return STEP_RECEIVING
        self.last_change = read.before
        # Only a sender writing on shows the first read's value to be a
        # line's; the register put at rest does not: a sender that found it
        # off rest does that first, and so does one that crashes.
        awaited, self.awaiting_change = self.awaiting_change, False
        if awaited and read.value == REST_LEVEL:
            return self.forget(WAITING_FOR_START)
        falling = not strobe_high(read.value) and strobe_high(previous.value)
        if not falling and character_of(read.value) == character_of(previous.value):
            return STEP_RECEIVING
        character = character_of(read.value)
        if character == 0:
            return self.finish(read.after, END_TERMINATOR)
        if not self.store(character):
            return self.finish(read.after, END_CUT)
        return STEP_RECEIVING

    def store(self, character):
        if len(self.text) == TEXT_BUFFER_SIZE - 1:
            return False
        self.text.append(character)
        return True

    def note_gap_in_line(self):
        # A gap inside the line followed that could hold its end, its quiet
        # and a whole line more may have hidden lines between it and the next.
        if self.remarks.character_hiding_gap >= SHORTEST_QUIET + SHORTEST_LINE:
            self.line_hiding_gap = max(self.line_hiding_gap, self.remarks.character_hiding_gap)

    def forget(self, following):
        # The value the first read found is no line's: it stood for the edge
        # timeout, stuck as a sender gone quiet leaves it, or went to rest.
        self.awaiting_change = False
        self.note_gap_in_line()
        self.line_hiding_gap = max(self.line_hiding_gap, self.remarks.line_hiding_gap)
        self.state = following
        self.text = bytearray()
        return STEP_WAITING

    def finish(self, at, ending):
        self.note_gap_in_line()
        self.state = WAITING_FOR_REST if ending == END_QUIET else WAITING_FOR_CHANGE
        self.end = at
        self.ending = ending
        return STEP_ENDED

    def receiving(self):
        return self.state == RECEIVING

    def warnings(self):
        '''Against the sender (or the capture's start): Harkel's words.'''
        r = self.remarks
        said = []
        if r.head_missed and not r.head_missed_blind:
            said.append('its head may be missing')
        if r.rest_too_soon:
            said.append('the register went to rest too soon for a terminator')
        if r.changed_too_fast:
            said.append('the register changed faster than one sender writes it')
        if self.ending == END_QUIET:
            said.append('the sender went quiet')
        if self.ending == END_CUT:
            said.append('cut at %d characters' % (TEXT_BUFFER_SIZE - 1))
        return said

    def blind_words(self):
        '''Where the capture could not see: no fault of the sender's.'''
        r = self.remarks
        said = []
        if r.line_hiding_gap > 0:
            said.append('the capture was blind %d ms, which could hide whole lines before it'
                        % milliseconds(r.line_hiding_gap))
        if r.head_missed_blind:
            said.append('the capture was blind just before it: its head may be missing')
        if r.character_hiding_gap > 0:
            said.append('the capture was blind %d ms, which could hide a character'
                        % milliseconds(r.character_hiding_gap))
        return said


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
        has_unknown = self.has_channel(8)
        sample_ns = -(-NS // self.samplerate)
        # How far before its stamp an edge can have been.
        tolerance = sample_ns + (int(PROBE_STAMP_TOLERANCE_SECONDS * NS) if has_unknown else 0)
        self.tolerance = tolerance
        if self.samplerate < LEAST_SAMPLE_RATE:
            self.put_ann(0, 0, 3, ['sampled at %d Hz, below %d: holds are judged only to %.1f ms'
                                   % (self.samplerate, LEAST_SAMPLE_RATE, sample_ns / 1e6)])
        edges = [{i: 'e'} for i in range(8)]  # strobe, d0 to d6
        if has_unknown:
            edges.append({8: 'e'})

        judge = LineJudge()
        pins = self.wait()
        value = register_value(pins)
        unknown = has_unknown and pins[8] == 1
        self.line_ss = None
        self.char_ss = None
        self.write_ss = self.samplenum
        self.write_value = value
        self.write_t = self.time(self.samplenum)
        self.write_blind = False    # the write began where a blind stretch ended
        self.blind_from = None      # the sample where the capture went blind
        fall = None                 # the time the last blind stretch ended
        span_start = None           # when it began
        if not unknown:
            self.feed(judge, Read(self.time(self.samplenum), self.time(self.samplenum), value), False)
        else:
            span_start = self.time(self.samplenum)
            self.blind_from = self.samplenum

        while True:
            conds = list(edges)
            if judge.receiving() and not unknown:
                # The first read whose start is past the sender's timeout.
                timeout_sample = self.sample_at(judge.last_change + EDGE_TIMEOUT + tolerance)
                conds.append({'skip': max(1, timeout_sample - self.samplenum)})
            pins = self.wait(conds)
            t = self.time(self.samplenum)
            now_unknown = has_unknown and pins[8] == 1
            new_value = register_value(pins)
            if now_unknown:
                if not unknown:
                    # Went blind where the last read that saw the register
                    # began. A stretch begun at the dump's last step is the
                    # read that step stated; if that read ended a blind
                    # stretch itself, it may have begun as early as that one.
                    previous = judge.previous
                    if previous is not None and t <= previous.after + 2 * sample_ns:
                        if fall is not None and previous.after == fall:
                            previous.before = min(previous.before, span_start)
                    elif previous is not None:
                        self.feed(judge, Read(t - sample_ns, t, previous.value), False)
                    span_start = judge.previous.before if judge.previous else t
                    self.blind_from = self.samplenum
                    unknown = True
                continue
            if unknown:
                # Seen again: one read, as far from the last as the blind
                # stretch was long.
                unknown = False
                fall = t
                before = t if judge.previous is None else max(t - tolerance, judge.previous.after)
                self.change(judge, Read(before, t, new_value), True, t)
                continue
            if new_value == judge.previous.value:
                # The sender's timeout: a read of the same value.
                self.hold(judge, t, tolerance)
                continue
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
