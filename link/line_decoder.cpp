// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "link/line_decoder.h"

#include <algorithm>
#include <array>
#include <utility>

namespace strobelink::link {

namespace {

constexpr auto hold = std::chrono::duration_cast<LinkTime>(std::chrono::duration<double> {holdSeconds});
// The least that a sender's wait of `seconds` lasts on the reader's clock.
constexpr LinkTime shortest(double seconds) {
    return std::chrono::duration_cast<LinkTime>(std::chrono::duration<double> {seconds * (1 - clockRateTolerance)});
}
// The least time between one sender's writes.
constexpr auto shortestHold = shortest(holdSeconds);
// From a line's last write (its rest) to the next line's first: the rest's
// hold, then the sender's quiet.
constexpr auto shortestQuiet = shortest(holdSeconds + quietAfterLineSeconds);
// A sender that finds the register mid-line puts it at rest and waits this
// long before its own line.
constexpr auto shortestRecovery = shortest(recoveryHoldSeconds);
// The shortest a line can be, first write to last: the empty line, its 0 and
// its rest a hold apart. Reads that rest on both sides of that span see
// nothing of it.
constexpr auto shortestLine = shortestHold;

bool strobeHigh(std::uint8_t value) { return (value & strobeBit) != 0; }
char characterOf(std::uint8_t value) { return static_cast<char>(value & dataBits); }

// The most writes the sender can have made between two reads, given that it
// holds each one: n writes span at least (n - 1) holds. `valueSince` is the
// read before the first one that showed the earlier read's value: that value
// was written after it, and each write after that one came a hold later, so
// a value seen for a while bounds the writes after it more tightly than the
// gap alone (a read held off 15 ms that finds the same value as before can
// hide no character when that value is less than 20 ms old).
std::int64_t mostWritesBetween(const RegisterRead &earlier, const RegisterRead &later,
                               std::optional<LinkTime> valueSince) {
    const std::int64_t byGap = (later.after - earlier.before) / hold + 1;
    if (!valueSince)
        return byGap;
    return std::min(byGap, (later.after - *valueSince) / hold);
}

// The fewest writes that take the register from one read's value to the
// next's. Every write flips the strobe, and a character's two writes carry
// the same data, so a change of data with the strobe low both times took
// two (the high phase between was missed), and a low read followed by a high
// one with other data took three.
std::int64_t fewestWritesBetween(std::uint8_t earlier, std::uint8_t later) {
    if (earlier == later)
        return 0;
    if (strobeHigh(earlier) == strobeHigh(later))
        return 2;
    if (strobeHigh(earlier) || characterOf(earlier) == characterOf(later))
        return 1;
    return 3;
}

// Two writes more than the fewest would be a whole character's, or a
// character's two phases, gone by unseen.
bool couldHideACharacter(const RegisterRead &earlier, const RegisterRead &later, std::optional<LinkTime> valueSince) {
    return mostWritesBetween(earlier, later, valueSince) >= fewestWritesBetween(earlier.value, later.value) + 2;
}

} // namespace

// Places the writes that take the register from one read's value to the
// next's as early as one sender could have made them: the fewest of them,
// each after the earlier read and a hold (less what a faster clock would cut
// from it) after the write before. Placing every write as early as it can go
// leaves the most room for the later ones, so if even then the last comes
// after the later read, no sender that keeps its holds made what the reads
// saw.
bool LineDecoder::keptHolds(const RegisterRead &earlier, const RegisterRead &later) {
    const std::int64_t writes = fewestWritesBetween(earlier.value, later.value);
    if (writes == 0)
        return true;
    LinkTime first = earlier.before;
    if (latestWrite_)
        first = std::max(first, *latestWrite_ + shortestHold);
    const LinkTime last = first + (writes - 1) * shortestHold;
    // Past a break, go on from the least impossible placing, so that one
    // break does not cast doubt on every write after it.
    latestWrite_ = std::min(last, later.after);
    return last <= later.after;
}

// The gap since the previous read may have hidden whole lines if `needed`
// (a whole line, and what must follow it before this read) fits between the
// earliest that a line could begin and this read.
void LineDecoder::noteLineHidingGap(const RegisterRead &read, LinkTime needed) {
    if (!previous_ || !nextLineFrom_)
        return;
    if (read.after - *nextLineFrom_ >= needed)
        lineHidingGap_ = std::max(lineHidingGap_, read.after - previous_->before);
}

// Where the next line can begin at the earliest, after this read.
void LineDecoder::updateNextLineFrom(const RegisterRead &read, Step step) {
    switch (state_) {
    case State::receiving:
        nextLineFrom_.reset();
        return;
    case State::waitingForRest:
        // Stuck mid-line: the next sender first holds the register at rest.
        nextLineFrom_ = read.before + shortestRecovery;
        return;
    case State::waitingForStart:
    case State::waitingForChange:
        break;
    }
    if (step != Step::ended) {
        nextLineFrom_ = std::max(nextLineFrom_.value_or(read.before), read.before);
        return;
    }
    // Only a line that one sender ended whole is followed by its quiet. Its
    // rest was written after the read that saw the 0, or after the read
    // before the one that saw the rest.
    const bool whole = ending_ == LineEnd::terminator && !remarks_.restTooSoon && !remarks_.changedTooFast;
    const LinkTime restAfter = read.value == restLevel && previous_ ? previous_->before : read.before;
    nextLineFrom_ = whole ? restAfter + shortestQuiet : read.before;
}

LineDecoder::Step LineDecoder::read(const RegisterRead &read) {
    const bool held = !previous_ || keptHolds(*previous_, read);
    if (state_ != State::receiving && read.value == restLevel)
        noteLineHidingGap(read, shortestLine);
    Step step = Step::waiting;
    switch (state_) {
    case State::waitingForRest:
        if (read.value == restLevel)
            state_ = State::waitingForStart;
        break;
    case State::waitingForChange:
        // Every read since the line ended showed the value it ended on.
        if (read.value == previous_->value)
            break;
        state_ = State::waitingForStart;
        [[fallthrough]];
    case State::waitingForStart:
        step = begin(read, held);
        break;
    case State::receiving:
        step = follow(read, held);
        break;
    }
    updateNextLineFrom(read, step);
    if (previous_ && previous_->value != read.value)
        valueSince_ = previous_->before;
    previous_ = read;
    return step;
}

LineDecoder::Step LineDecoder::begin(const RegisterRead &read, bool held) {
    if (read.value == restLevel)
        return Step::waiting;
    const char character = characterOf(read.value);
    // A 0 found by the first read ends a line none of which was seen: no
    // line, and the register must change before one begins.
    if (!previous_ && character == 0) {
        state_ = State::waitingForChange;
        return Step::waiting;
    }
    // Before this line's first write: a whole line, then its rest and quiet.
    noteLineHidingGap(read, shortestLine + shortestQuiet);
    state_ = State::receiving;
    length_ = 0;
    start_ = end_ = lastChange_ = read.before;
    ending_ = LineEnd::unfinished;
    remarks_ = {};
    remarks_.lineHidingGap = std::exchange(lineHidingGap_, LinkTime::zero());
    // Whole only if a read at rest came just before, close enough that nothing
    // but this character's own phases fits between.
    remarks_.headMissed =
        !previous_ || previous_->value != restLevel || couldHideACharacter(*previous_, read, valueSince_);
    // A rest written by one sender and a character by another just after it
    // (a tail of a line cut by a second sender's rest, say).
    remarks_.changedTooFast = !held;
    // Found off rest by the first read: nothing yet shows a sender there.
    awaitingChange_ = !previous_;
    if (character == 0) // the empty line, or a register resting at 0x00
        return end(read.after, LineEnd::terminator);
    store(character);
    return Step::started;
}

LineDecoder::Step LineDecoder::follow(const RegisterRead &read, bool held) {
    const RegisterRead &previous = *previous_;
    end_ = read.after;
    if (!held) {
        if (read.value == restLevel)
            remarks_.restTooSoon = true;
        else
            remarks_.changedTooFast = true;
    }
    if (couldHideACharacter(previous, read, valueSince_))
        remarks_.characterHidingGap = std::max(remarks_.characterHidingGap, read.after - previous.before);
    if (read.value == previous.value) {
        if (read.before - lastChange_ >= edgeTimeout)
            return awaitingChange_ ? forget(State::waitingForRest)
                                   : end(lastChange_ + edgeTimeout, LineEnd::senderQuiet);
        return Step::receiving;
    }
    lastChange_ = read.before;
    // Only a sender writing on shows the first read's value to be a line's;
    // the register put at rest does not: a sender that found it off rest
    // does that first, and so does one that crashes.
    if (std::exchange(awaitingChange_, false) && read.value == restLevel)
        return forget(State::waitingForStart);
    // A new character: a falling strobe, or data other than the last
    // character's (its low phase, or its high phase if the low was missed).
    const bool falling = !strobeHigh(read.value) && strobeHigh(previous.value);
    if (!falling && characterOf(read.value) == characterOf(previous.value))
        return Step::receiving;
    const char character = characterOf(read.value);
    if (character == 0) // the terminator, from either phase: 0x80 after a character ends the line
        return end(read.after, LineEnd::terminator);
    if (!store(character))
        return end(read.after, LineEnd::cut);
    return Step::receiving;
}

bool LineDecoder::store(char character) {
    if (length_ == text_.size() - 1)
        return false;
    text_[length_++] = character;
    return true;
}

// A gap inside the line followed that could hold its end, its quiet and a
// whole line more may have hidden lines between it and the next.
void LineDecoder::noteGapInLine() {
    if (remarks_.characterHidingGap >= shortestQuiet + shortestLine)
        lineHidingGap_ = std::max(lineHidingGap_, remarks_.characterHidingGap);
}

// The value the first read found is no line's: it stood for the edge
// timeout, stuck as a sender gone quiet leaves it (`next` waits for rest),
// or it went to rest (`next` waits for a line).
LineDecoder::Step LineDecoder::forget(State next) {
    awaitingChange_ = false;
    noteGapInLine();
    lineHidingGap_ = std::max(lineHidingGap_, remarks_.lineHidingGap);
    state_ = next;
    length_ = 0;
    return Step::waiting;
}

LineDecoder::Step LineDecoder::end(LinkTime at, LineEnd ending) {
    noteGapInLine();
    state_ = ending == LineEnd::senderQuiet ? State::waitingForRest : State::waitingForChange;
    end_ = at;
    ending_ = ending;
    return Step::ended;
}

DecodedLine LineDecoder::line() const {
    return {std::string_view {text_.data(), length_}, start_, end_, ending_, remarks_};
}

} // namespace strobelink::link
