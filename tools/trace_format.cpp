// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tools/trace_format.h"

#include "link/protocol.h"
#include "runtime/text/printable.h"

#include <cstdio>

namespace strobelink::probe {

namespace {

std::string formatTime(ProbeTime time) {
    constexpr long long microsecondsPerSecond = 1'000'000;
    const long long count = time.count();
    char text[32];
    // The seconds are padded to four characters so columns align up to 9999 s: 2104311 us gives "
    // 2.104311".
    std::snprintf(text, sizeof text, "%4lld.%06lld", count / microsecondsPerSecond, count % microsecondsPerSecond);
    return text;
}

// Seconds, unpadded, for the rows.
std::string rowTime(ProbeTime time) {
    char text[32];
    const long long count = time.count();
    // For example, 2094311 us gives "2.094311".
    std::snprintf(text, sizeof text, "%lld.%06lld", count / 1'000'000, count % 1'000'000);
    return text;
}

// These names fill the fourth column of a line's row; a line the probe stopped watching is named
// "probe-stopped".
const char *endingName(LineEnd ending) {
    switch (ending) {
    case LineEnd::terminator:
        return "terminator";
    case LineEnd::cut:
        return "cut";
    case LineEnd::senderQuiet:
        return "sender-quiet";
    case LineEnd::unfinished:
        return "probe-stopped";
    }
    // Reached only for a value outside the four enumerators.
    return "unknown";
}

std::string formatByte(std::uint8_t value) {
    char text[8];
    // Two lowercase hex digits, so 72 gives "0x48".
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Joins the remark and the unfinished note. For example, remark "r" on an unfinished line gives "
// (may be incomplete: r; unfinished: the probe stopped)". With neither, the result is empty, so
// formatLine adds nothing.
std::string describeIncompleteness(const OwnedLine &decoded) {
    std::string notes;
    if (!decoded.remark.empty())
        notes = "may be incomplete: " + decoded.remark;
    if (decoded.ending == LineEnd::unfinished)
        notes += (notes.empty() ? "" : "; ") + std::string {"unfinished: the probe stopped"};
    return notes.empty() ? notes : " (" + notes + ")";
}

} // namespace

// The quote is passed as a one-character view, the extra character escapeUnprintable escapes.
std::string escapeText(std::string_view text, char quote) { return text::escapeUnprintable(text, {&quote, 1}); }

std::string formatChange(const RegisterChange &change) {
    std::string line = formatTime(change.time) + "  " + formatByte(change.value);
    // With the strobe high no character is shown; only a low strobe means d0 to d6 hold one.
    if ((change.value & link::strobeBit) != 0)
        return line + "  strobe high";
    const char character = static_cast<char>(change.value & link::dataBits);
    // Quoted with ', so a ' in the data is escaped rather than closing the quote.
    return line + "  strobe low   '" + escapeText({&character, 1}, '\'') + "'";
}

std::string formatLine(const OwnedLine &decoded) {
    // Stamped with the line's end, the moment it was known, and quoted with the default '"'.
    return formatTime(decoded.end) + "  line \"" + escapeText(decoded.text) + '"' + describeIncompleteness(decoded);
}

std::string changeRow(const RegisterChange &change) {
    // The last column is the strobe level alone, 1 or 0, for programs that filter on it.
    return "change\t" + rowTime(change.time) + '\t' + formatByte(change.value) + '\t' +
           ((change.value & link::strobeBit) != 0 ? '1' : '0');
}

std::string lineRow(const OwnedLine &decoded, std::string_view kind) {
    // The kind comes from the caller, "line" or "string" under --string-rows. The remark goes
    // last, so an empty one leaves the row ending in a tab.
    return std::string {kind} + '\t' + rowTime(decoded.start) + '\t' + rowTime(decoded.end) + '\t' +
           endingName(decoded.ending) + '\t' + (decoded.possiblyIncomplete() ? '1' : '0') + '\t' +
           text::escapeUnprintable(decoded.text) + '\t' + decoded.remark;
}

std::string readsRow(const PollStatistics &statistics) {
    // Nanoseconds are truncated to whole microseconds: 2639400 ns gives 2639.
    const auto longestGap = std::chrono::duration_cast<std::chrono::microseconds>(statistics.longestGap);
    return "reads\t" + std::to_string(statistics.reads) + '\t' + rowTime(statistics.end) + '\t' +
           std::to_string(longestGap.count()) + '\t' + std::to_string(statistics.gapsOverOneMillisecond);
}

} // namespace strobelink::probe
