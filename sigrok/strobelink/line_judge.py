# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
#
# The judge that follows reads of the register to lines, as the receiver
# does, and says where a line may not be what was sent. pd.py feeds it the
# edges of a capture.

from .wire import (
    EDGE_TIMEOUT,
    HOLD,
    REST_LEVEL,
    SHORTEST_HOLD,
    SHORTEST_LINE,
    SHORTEST_QUIET,
    SHORTEST_RECOVERY,
    TEXT_BUFFER_SIZE,
    character_of,
    milliseconds,
    strobe_high,
)

WAITING_FOR_START, WAITING_FOR_CHANGE, WAITING_FOR_REST, RECEIVING = range(4)
STEP_WAITING, STEP_STARTED, STEP_RECEIVING, STEP_ENDED = range(4)
END_TERMINATOR, END_CUT, END_QUIET = range(3)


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
