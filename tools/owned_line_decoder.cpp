// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tools/owned_line_decoder.h"

namespace strobelink::probe {

namespace {

// The text is copied into an owned string, so the line outlives the decoder's next read;
// duration_cast truncates the decoder's times to whole microseconds.
OwnedLine fromLine(const link::DecodedLine &line) {
    return {std::string {line.text}, std::chrono::duration_cast<ProbeTime>(line.start),
            std::chrono::duration_cast<ProbeTime>(line.end), line.ending, link::remarkOn(line)};
}

} // namespace

std::optional<OwnedLine> OwnedLineDecoder::onRead(const link::RegisterRead &read) {
    // Only a read that ends a line yields one; every other read gives nullopt.
    if (decoder_.read(read) != link::LineDecoder::Step::ended)
        return std::nullopt;
    const link::DecodedLine line = decoder_.line();
    return fromLine(line);
}

std::optional<OwnedLine> OwnedLineDecoder::finish(ProbeTime now) {
    if (!decoder_.lineInFlight())
        return std::nullopt;
    OwnedLine unfinished = fromLine(decoder_.line());
    // The decoder's end is replaced by the stop time `now`, since nothing ended the line.
    unfinished.end = now;
    return unfinished;
}

} // namespace strobelink::probe
