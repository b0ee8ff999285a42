// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A line as read back from the wire: its text, its times, how it ended, and
// why it may not be what was sent, in the words every follower shows.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace strobelink::link {

using LinkTime = std::chrono::nanoseconds;

// How a line ended. Only the remarks (below) say whether it is whole: a line
// ended by a terminator may still have lost characters unseen.
enum class LineEnd {
    terminator,  // a 0 arrived
    cut,         // a 128th character arrived first: kept the first 127
    senderQuiet, // the sender went quiet: kept what had arrived
    unfinished,  // still in flight: whoever follows it stopped first
};

// What makes a line possibly not the one that was sent, or not the one after
// the line before.
struct LineRemarks {
    // The longest time between two reads since the line before, made while no
    // line was in flight, in which a whole line (and the sender's quiet after
    // it, where a line followed) could have come and gone; zero if none was.
    // The line may be whole: lines before it may be missing.
    LinkTime lineHidingGap {};
    bool headMissed = false; // no read at rest just before it: it may be a tail
    // The longest time between two reads inside the line that was long
    // enough to hide a character (zero if none was).
    LinkTime characterHidingGap {};
    // The register went to rest after a character sooner than a terminator's
    // 0, held a hold, could have come and gone: a sender that stopped
    // mid-line (a crash puts the register at rest), or another one taking
    // the link back.
    bool restTooSoon = false;
    // The reads that began or followed it saw writes closer together than
    // one sender holding each would make them: a second sender.
    bool changedTooFast = false;
};

struct DecodedLine {
    std::string_view text; // into the decoder; valid until its next read
    LinkTime start;        // the read that began it
    LinkTime end;          // the read that ended it, or the sender's timeout
    LineEnd ending;
    LineRemarks remarks;

    // False only for a line that is exactly what was sent, right after the
    // line before it, given a sender that keeps its holds and its quiet.
    bool possiblyIncomplete() const;
};

// The remark on `line`: why it may not be what was sent, each reason in a
// few words, "; " between them; empty if it is whole. An unfinished line's
// reason is its follower's to give: who stopped.
std::string remarkOn(const DecodedLine &line);

} // namespace strobelink::link
