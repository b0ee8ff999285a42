/*
 * Renders register changes and decoded strings as readable trace lines, each beginning with
 * seconds padded to four digits and six decimals. A change shows its byte in hex and, when the
 * strobe is low, the character its data bits hold. A string shows its end time, its escaped text
 * in double quotes and a parenthesised note when it is a tail or ended by the sender going quiet
 * or the probe stopping. The unnamed helpers feed formatChange and formatString, and escapeText
 * serves both.
 */
#include "tools/trace_lines.h"

#include "link/protocol.h"
#include "runtime/text/printable.h"

#include <cstdio>

namespace strobelink::probe {

namespace {

std::string formatTime(ProbeTime time) {
    constexpr long long microsecondsPerSecond = 1'000'000;
    const long long count = time.count();
    char text[32];
    std::snprintf(text, sizeof text, "%4lld.%06lld", count / microsecondsPerSecond,
                  count % microsecondsPerSecond);
    return text;
}

std::string formatByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Joins the notes. For example, a tail ended by the sender going quiet gives " (tail: the probe
// started inside it; cut off: the sender went quiet)". A string with neither gets an empty result.
std::string describeIncompleteness(const DecodedString &decoded) {
    std::string notes;
    if (decoded.tail)
        notes = "tail: the probe started inside it";
    const char *ending = nullptr;
    if (decoded.ending == StringEnd::senderQuiet)
        ending = "cut off: the sender went quiet";
    else if (decoded.ending == StringEnd::probeStopped)
        ending = "unfinished: the probe stopped";
    if (ending != nullptr)
        notes += (notes.empty() ? "" : "; ") + std::string{ending};
    return notes.empty() ? notes : " (" + notes + ")";
}

} // namespace

std::string escapeText(std::string_view text, char quote) {
    // Two characters with no terminating NUL, so sizeof gives a view of exactly the backslash and
    // the quote.
    const char alsoEscaped[] = {'\\', quote};
    return text::escapeUnprintable(text, {alsoEscaped, sizeof alsoEscaped});
}

std::string formatChange(const RegisterChange &change) {
    std::string line = formatTime(change.time) + "  " + formatByte(change.value);
    if ((change.value & link::strobeBit) != 0)
        return line + "  strobe high";
    // Only the data bits make the character; the strobe bit is masked off.
    const char character = static_cast<char>(change.value & link::dataBits);
    return line + "  strobe low   '" + escapeText({&character, 1}, '\'') + "'";
}

std::string formatString(const DecodedString &decoded) {
    // Stamped with the string's end and quoted with the default '"', so a '"' inside it is
    // escaped.
    return formatTime(decoded.end) + "  string \"" + escapeText(decoded.text) + '"' +
           describeIncompleteness(decoded);
}

} // namespace strobelink::probe
