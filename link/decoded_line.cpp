// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "link/decoded_line.h"

#include "link/protocol.h"

#include <algorithm>
#include <array>

namespace strobelink::link {

namespace {

// Rounds to the nearest millisecond, so a 14.6 ms gap reads "15".
std::string milliseconds(LinkTime gap) {
    return std::to_string(std::chrono::round<std::chrono::milliseconds>(gap).count());
}

// Each reason a line may not be what was sent: when it holds, and its words,
// in the order a remark gives them. An unfinished line's reason (who
// stopped) is its follower's to give.
struct Reason {
    // Both fields are plain function pointers, which the captureless lambdas below convert to;
    // that lets the whole table be constexpr.
    bool (*holds)(const DecodedLine &);
    std::string (*words)(const DecodedLine &);
};
// The array's order is the order in which remarkOn joins the phrases. With textBufferSize 128, the
// cut phrase reads "cut at 127 characters".
constexpr std::array reasons {
    Reason {[](const DecodedLine &l) { return l.remarks.lineHidingGap > LinkTime::zero(); },
            [](const DecodedLine &l) {
                return "reads " + milliseconds(l.remarks.lineHidingGap) + " ms apart could hide whole lines before it";
            }},
    Reason {[](const DecodedLine &l) { return l.remarks.headMissed; },
            [](const DecodedLine &) { return std::string {"its head may be missing"}; }},
    Reason {[](const DecodedLine &l) { return l.remarks.characterHidingGap > LinkTime::zero(); },
            [](const DecodedLine &l) {
                return "reads " + milliseconds(l.remarks.characterHidingGap) + " ms apart could hide a character";
            }},
    Reason {[](const DecodedLine &l) { return l.remarks.restTooSoon; },
            [](const DecodedLine &) { return std::string {"the register went to rest too soon for a terminator"}; }},
    Reason {[](const DecodedLine &l) { return l.remarks.changedTooFast; },
            [](const DecodedLine &) { return std::string {"the register changed faster than one sender writes it"}; }},
    Reason {[](const DecodedLine &l) { return l.ending == LineEnd::senderQuiet; },
            [](const DecodedLine &) { return std::string {"the sender went quiet"}; }},
    Reason {[](const DecodedLine &l) { return l.ending == LineEnd::cut; },
            [](const DecodedLine &) { return "cut at " + std::to_string(textBufferSize - 1) + " characters"; }},
};

} // namespace

// An unfinished line counts as possibly incomplete even though no reason in the table covers it,
// so its remark can be empty.
bool DecodedLine::possiblyIncomplete() const {
    return ending == LineEnd::unfinished ||
           std::ranges::any_of(reasons, [this](const Reason &reason) { return reason.holds(*this); });
}

std::string remarkOn(const DecodedLine &line) {
    std::string remark;
    // For example, headMissed together with a senderQuiet ending gives "its head may be missing;
    // the sender went quiet".
    for (const Reason &reason : reasons)
        if (reason.holds(line))
            remark += (remark.empty() ? "" : "; ") + reason.words(line);
    // Empty when no reason holds, including for an unfinished line whose remarks are all clear.
    return remark;
}

} // namespace strobelink::link
