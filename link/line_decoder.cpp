// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "link/line_decoder.h"

#include <algorithm>

namespace strobelink::link {

namespace {

constexpr auto hold = std::chrono::duration_cast<LinkTime>(std::chrono::duration<double>{holdSeconds});
// The least time between one sender's writes, on the reader's clock.
constexpr auto shortestHold =
    std::chrono::duration_cast<LinkTime>(std::chrono::duration<double>{holdSeconds * (1 - clockRateTolerance)});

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

LineDecoder::Step LineDecoder::read(const RegisterRead &read) {
    const bool held = !previous_ || keptHolds(*previous_, read);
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
    if (previous_ && previous_->value != read.value)
        valueSince_ = previous_->before;
    previous_ = read;
    return step;
}

LineDecoder::Step LineDecoder::begin(const RegisterRead &read, bool held) {
    if (read.value == restLevel)
        return Step::waiting;
    state_ = State::receiving;
    length_ = 0;
    start_ = end_ = lastChange_ = read.before;
    ending_ = LineEnd::unfinished;
    doubts_ = {};
    // Whole only if a read at rest came just before, close enough that nothing
    // but this character's own phases fits between.
    doubts_.headMissed =
        !previous_ || previous_->value != restLevel || couldHideACharacter(*previous_, read, valueSince_);
    // A rest written by one sender and a character by another just after it
    // (a tail of a line cut by a second sender's rest, say).
    doubts_.changedTooFast = !held;
    const char character = characterOf(read.value);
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
            doubts_.restTooSoon = true;
        else
            doubts_.changedTooFast = true;
    }
    if (couldHideACharacter(previous, read, valueSince_))
        doubts_.hidingGap = std::max(doubts_.hidingGap, read.after - previous.before);
    if (read.value == previous.value) {
        if (read.before - lastChange_ >= edgeTimeout)
            return end(lastChange_ + edgeTimeout, LineEnd::senderQuiet);
        return Step::receiving;
    }
    lastChange_ = read.before;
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

LineDecoder::Step LineDecoder::end(LinkTime at, LineEnd ending) {
    state_ = ending == LineEnd::senderQuiet ? State::waitingForRest : State::waitingForChange;
    end_ = at;
    ending_ = ending;
    return Step::ended;
}

std::string whyPossiblyIncomplete(const DecodedLine &line) {
    std::string why;
    const auto add = [&why](const std::string &reason) { why += (why.empty() ? "" : "; ") + reason; };
    if (line.doubts.headMissed)
        add("its head may be missing");
    if (line.doubts.hidingGap > LinkTime::zero())
        add("reads " + std::to_string(std::chrono::round<std::chrono::milliseconds>(line.doubts.hidingGap).count()) +
            " ms apart could hide a character");
    if (line.doubts.restTooSoon)
        add("the register went to rest too soon for a terminator");
    if (line.doubts.changedTooFast)
        add("the register changed faster than one sender writes it");
    if (line.ending == LineEnd::senderQuiet)
        add("the sender went quiet");
    if (line.ending == LineEnd::cut)
        add("cut at " + std::to_string(textBufferSize - 1) + " characters");
    return why;
}

DecodedLine LineDecoder::line() const {
    return {std::string_view{text_.data(), length_}, start_, end_, ending_, doubts_};
}

} // namespace strobelink::link
