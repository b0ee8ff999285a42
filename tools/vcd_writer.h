// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Writes the register's changes as a Value Change Dump, for waveform viewers
// and sigrok's decoders: the strobe and the seven data lines as wires, and a
// wire that marks where the dump does not know them.
#pragma once

#include "tools/bounded_output.h"
#include "tools/register_change.h"

#include <cstdint>
#include <optional>
#include <string>

namespace strobelink::probe {

// A file is read once it is whole; a stream is watched while it grows, by a
// viewer that shows the trace up to the last time step it has been given.
enum class VcdOutput { file, stream };

class VcdWriter {
public:
    // In a stream, quiet time is marked at least this often.
    static constexpr ProbeTime streamStep = std::chrono::milliseconds {10};
    // A change is stamped with the end of the read that saw it, and may have
    // come as early as the start of the read before: the dump vouches for its
    // stamps to within this, and marks `unknown` between reads further apart.
    // sigrok's strobelink decoder (sigrok/strobelink/pd.py) judges holds to
    // within it, and nothing where `unknown` is 1.
    static const ProbeTime stampTolerance;
    // Reads further apart than one hold of the sender's could have missed
    // a whole write: the dump does not claim to know the lines between them.
    static const ProbeTime lateReadLimit;

    // Offers the header.
    explicit VcdWriter(TextSink &out, VcdOutput output = VcdOutput::file);

    // Every read of the register, in order: when it began and ended, and the
    // value it found. The first sets every wire, the others the wires they
    // move, at the time the read ended. In a stream, the end of the dump
    // moves up to a read at the first read after a change and every
    // streamStep in quiet, so that a viewer shows time going on.
    //
    // Between reads more than stampTolerance apart (from the start of the
    // one before, or just after the dump's last step if that is later, to
    // the end of the later one) the wire `unknown` is 1.
    // Between reads too far apart (lateReadLimit), and over any stretch whose
    // text the sink refused (a reader that fell behind), the data lines are
    // x too (sigrok takes that for 0); the strobe keeps its last value seen,
    // so that no edge is made up.
    void onRead(ProbeTime before, ProbeTime after, std::uint8_t value);

    // Marks the end of the trace, so that viewers show its quiet tail.
    void finish(ProbeTime end);

    // Since when the sink has refused the dump's text, while it does.
    std::optional<ProbeTime> droppingSince() const { return droppedFrom_; }
    struct Marks {
        std::uint64_t inexact = 0;   // stretches between reads over stampTolerance, up to a hold, apart
        std::uint64_t lateReads = 0; // stretches between reads too far apart
        std::uint64_t dropped = 0;   // stretches the sink would not take
    };
    Marks marks() const { return marks_; }

private:
    class Piece;
    void start(ProbeTime after, std::uint8_t value);
    void resume(ProbeTime after, std::uint8_t value);

    TextSink &out_;
    VcdOutput output_;
    bool started_ = false;
    bool changeAtLastStep_ = false; // nothing has moved the end past it yet
    std::uint8_t value_ = 0;        // as the dump last stated it
    ProbeTime lastTime_ {};         // the dump's last time step
    // The read before: it happened somewhere between the two.
    struct Span {
        ProbeTime before;
        ProbeTime after;
    };
    std::optional<Span> previous_;
    std::optional<ProbeTime> droppedFrom_;
    Marks marks_;
};

} // namespace strobelink::probe
