// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Turns reads of the link register back into the lines they carry: one
// decoder for the receiver and for anything else that watches the wire, so
// that they cannot disagree.
//
// A character is on the data lines for two writes (strobe low, then high,
// same 7 bits), every write flips the strobe, and the sender holds each write
// at least `holdSeconds`. So a character can be taken from whichever of its
// two phases a read sees first, and the time between two reads bounds how
// many writes can have gone by unseen. A line that could have lost something
// that way carries a remark, never passed off as whole. The holds also bound
// how close together one sender's writes can be: reads that saw writes closer
// than that saw a sender stop mid-line or a second one cut in, and remark on
// the line too. Between lines, reads far enough apart for a whole line to
// come and go remark on the next line: lines may be missing before it.
#pragma once

#include "link/decoded_line.h"
#include "link/protocol.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace strobelink::link {

// One read of the register. The reader stamps the clock just before and just
// after it: a reader preempted between a read and its stamp must not make
// two reads look closer together than they were.
struct RegisterRead {
    LinkTime before;
    LinkTime after;
    std::uint8_t value;
};

class LineDecoder {
public:
    enum class Step {
        waiting,   // no line in flight
        started,   // this read began a line (see lineInFlight for the first read)
        receiving, // a line is in flight
        ended,     // this read ended the line: see line()
    };

    // Feed every read, in order; the reads' gaps are what tell whether
    // anything could have been missed.
    Step read(const RegisterRead &read);

    // The line in flight (up to the last read, LineEnd::unfinished) or the
    // one that has just ended.
    DecodedLine line() const;

    // Following the register: read on, closely, until a read ends this.
    bool receiving() const { return state_ == State::receiving; }
    // Whether what is followed is a line yet. The very first read that finds
    // the register off rest may find a value that has stood there since
    // before anyone watched (a port's latch after boot, a sender killed long
    // ago): it is a line's only once the register changes to another value
    // off rest, as a sender writing on makes it. No line comes of it (read()
    // returns waiting) if the register goes to rest first (as a sender that
    // finds it so puts it), or stands the edge timeout (the decoder then
    // waits for rest, as after a sender gone quiet). A 0 found by the first
    // read begins nothing: the register must change first.
    bool lineInFlight() const { return receiving() && !awaitingChange_; }

private:
    enum class State {
        waitingForStart,
        waitingForChange, // after a line: the same value again is no new line
        waitingForRest,   // after a sender that went quiet
        receiving,
    };

    bool keptHolds(const RegisterRead &earlier, const RegisterRead &later);
    void noteLineHidingGap(const RegisterRead &read, LinkTime needed);
    void updateNextLineFrom(const RegisterRead &read, Step step);
    Step begin(const RegisterRead &read, bool held);
    Step follow(const RegisterRead &read, bool held);
    bool store(char character); // false once the 128th would not fit
    Step end(LinkTime at, LineEnd ending);
    Step forget(State next);
    void noteGapInLine();

    State state_ = State::waitingForStart;
    std::optional<RegisterRead> previous_;
    // The read before the first that showed the last read's value.
    std::optional<LinkTime> valueSince_;
    // The earliest that the latest write seen can have been made, had one
    // sender made every write seen so far, each a hold after the one before.
    std::optional<LinkTime> latestWrite_;
    LinkTime lastChange_ {};
    // Set while no line is in flight: the earliest that a sender keeping its
    // holds and its quiet can make the first write of a line after the last
    // read.
    std::optional<LinkTime> nextLineFrom_;
    // The longest gap since the last line that could hide whole lines.
    LinkTime lineHidingGap_ {};

    std::array<char, textBufferSize> text_ {};
    std::size_t length_ = 0;
    LinkTime start_ {};
    LinkTime end_ {};
    LineEnd ending_ = LineEnd::terminator;
    LineRemarks remarks_;
    // The line in flight began at the first read, and the register has not
    // changed since: no sender is known to be there.
    bool awaitingChange_ = false;
};

} // namespace strobelink::link
