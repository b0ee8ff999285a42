// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tools/vcd_writer.h"

#include "link/protocol.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace strobelink::probe {

namespace {

struct Wire {
    std::string_view name;
    std::string_view code; // the identifier value changes refer to
    std::uint8_t mask;
};

constexpr std::array<Wire, 8> wires {{
    {"strobe", "s", link::strobeBit},
    {"d0", "d0", 0x01},
    {"d1", "d1", 0x02},
    {"d2", "d2", 0x04},
    {"d3", "d3", 0x08},
    {"d4", "d4", 0x10},
    {"d5", "d5", 0x20},
    {"d6", "d6", 0x40},
}};
constexpr std::string_view unknownCode = "u";

char level(std::uint8_t value, const Wire &wire) { return (value & wire.mask) != 0 ? '1' : '0'; }

std::string header() {
    std::string text = "$version strobelink linkprobe $end\n"
                       "$comment the link register: strobe is bit 7, low while d0 to d6 "
                       "(bits 0 to 6) hold a character; unknown is 1 where the probe's reads were "
                       "over 1 ms apart, a change there stamped up to that late, and d0 to d6 are x "
                       "where they were over a hold apart or its reader fell behind $end\n"
                       "$timescale 1 us $end\n"
                       "$scope module link $end\n";
    for (const Wire &wire : wires)
        text.append("$var wire 1 ").append(wire.code).append(" ").append(wire.name).append(" $end\n");
    text.append("$var wire 1 ").append(unknownCode).append(" unknown $end\n");
    text += "$upscope $end\n"
            "$enddefinitions $end\n";
    return text;
}

} // namespace

const ProbeTime VcdWriter::stampTolerance = std::chrono::milliseconds {1};
const ProbeTime VcdWriter::lateReadLimit =
    std::chrono::duration_cast<ProbeTime>(std::chrono::duration<double> {link::holdSeconds});

// One offer's text, its time steps after the dump's last.
class VcdWriter::Piece {
public:
    explicit Piece(ProbeTime last) : last_(last) {}

    void step(ProbeTime time) {
        // Changes within one microsecond share its time step.
        if (time <= last_)
            return;
        text_.append("#").append(std::to_string(time.count())).append("\n");
        last_ = time;
    }
    void wire(char level, std::string_view code) { text_.append(1, level).append(code).append("\n"); }
    // From just after the last step at the earliest: what that step states
    // was seen.
    // The data lines too where a whole write may have gone unseen.
    void unknownFrom(ProbeTime time, bool data = true) {
        step(std::max(time, last_ + ProbeTime {1}));
        for (const Wire &wire : wires) {
            if (data && wire.mask != link::strobeBit)
                this->wire('x', wire.code);
        }
        wire('1', unknownCode);
    }
    // The data lines anew after they were unknown, else the ones that moved.
    void known(ProbeTime time, std::uint8_t before, std::uint8_t value, bool data = true) {
        step(time);
        for (const Wire &wire : wires) {
            if ((data && wire.mask != link::strobeBit) || ((before ^ value) & wire.mask) != 0)
                this->wire(level(value, wire), wire.code);
        }
        wire('0', unknownCode);
    }
    void append(std::string_view text) { text_ += text; }

    const std::string &text() const { return text_; }
    ProbeTime last() const { return last_; }

private:
    std::string text_;
    ProbeTime last_;
};

VcdWriter::VcdWriter(TextSink &out, VcdOutput output) : out_(out), output_(output) { out_.offer(header()); }

void VcdWriter::onRead(ProbeTime before, ProbeTime after, std::uint8_t value) {
    const std::optional<Span> previous = std::exchange(previous_, Span {before, after});
    if (!started_) {
        start(after, value);
        return;
    }
    if (droppedFrom_) {
        resume(after, value);
        return;
    }
    // Each read happened somewhere in its span: judged by the widest gap the
    // two spans allow, so that a read held off after its first stamp counts.
    const bool inexact = previous && after - previous->before > stampTolerance;
    const bool late = inexact && after - previous->before > lateReadLimit;
    Piece piece {lastTime_};
    if (inexact) {
        // From the start of the read before, where the gap the stamps cannot
        // vouch for begins, unless a step already stated that read's value.
        piece.unknownFrom(previous->before, late);
        piece.known(after, value_, value, late);
    } else if (value != value_) {
        piece.step(after);
        const auto moved = static_cast<std::uint8_t>(value_ ^ value);
        for (const Wire &wire : wires) {
            if ((moved & wire.mask) != 0)
                piece.wire(level(value, wire), wire.code);
        }
    } else if (output_ == VcdOutput::stream && before > lastTime_ &&
               (changeAtLastStep_ || before - lastTime_ >= streamStep)) {
        // At the read's start: a stretch unknown from the next read on then
        // starts no later than this read did.
        piece.step(before);
    } else {
        return;
    }
    if (!out_.offer(piece.text())) {
        droppedFrom_ = inexact ? previous->before : after; // the drop's mark covers it
        return;
    }
    if (inexact)
        ++(late ? marks_.lateReads : marks_.inexact);
    changeAtLastStep_ = value != value_ || inexact;
    lastTime_ = piece.last();
    value_ = value;
}

// The dump's first values, once the sink takes them.
void VcdWriter::start(ProbeTime after, std::uint8_t value) {
    Piece piece {lastTime_};
    piece.append("#" + std::to_string(after.count()) + "\n$dumpvars\n");
    for (const Wire &wire : wires)
        piece.wire(level(value, wire), wire.code);
    piece.wire('0', unknownCode);
    piece.append("$end\n");
    if (!out_.offer(piece.text()))
        return;
    started_ = true;
    lastTime_ = after;
    value_ = value;
    changeAtLastStep_ = true;
}

// After text the sink refused: unknown from where it began to this read.
void VcdWriter::resume(ProbeTime after, std::uint8_t value) {
    if (after <= std::max(*droppedFrom_, lastTime_ + ProbeTime {1}))
        return;
    Piece piece {lastTime_};
    piece.unknownFrom(*droppedFrom_);
    piece.known(after, value_, value);
    if (!out_.offer(piece.text()))
        return;
    droppedFrom_.reset();
    ++marks_.dropped;
    lastTime_ = piece.last();
    value_ = value;
    changeAtLastStep_ = true;
}

void VcdWriter::finish(ProbeTime end) {
    if (!started_)
        return;
    Piece piece {lastTime_};
    if (droppedFrom_)
        piece.unknownFrom(*droppedFrom_);
    piece.step(end);
    if (out_.offer(piece.text())) {
        lastTime_ = piece.last();
        if (std::exchange(droppedFrom_, std::nullopt))
            ++marks_.dropped;
    }
}

} // namespace strobelink::probe
