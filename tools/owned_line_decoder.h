// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The receiver's own line decoder, adapted to the probe: so that the two read
// a wire alike, with each line a value of its own that outlives the next read,
// on the probe's clock, and the line in flight when the probe stops.
#pragma once

#include "link/line_decoder.h"
#include "tools/register_change.h"

#include <optional>
#include <string>

namespace strobelink::probe {

using link::LineEnd; // unfinished: the probe stopped watching first

// A decoded line that owns its text.
struct OwnedLine {
    std::string text; // the characters, terminator excluded
    ProbeTime start;  // the read that began it
    ProbeTime end;    // the read that ended it, the timeout's expiry or the probe's stop
    LineEnd ending;
    // Why it may not be the line that was sent, as the receiver would say
    // it; empty if it is exactly that.
    std::string remark;

    bool possiblyIncomplete() const { return !remark.empty() || ending == LineEnd::unfinished; }
    bool operator==(const OwnedLine &) const = default;
};

class OwnedLineDecoder {
public:
    // Feed every read, the first one at the probe's start: the gaps between
    // reads are what tell whether anything could have gone by unseen.
    std::optional<OwnedLine> onRead(const link::RegisterRead &read);

    // The line in flight when the probe stops at `now`, if any.
    std::optional<OwnedLine> finish(ProbeTime now);

private:
    link::LineDecoder decoder_;
};

} // namespace strobelink::probe
