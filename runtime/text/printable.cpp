// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/text/printable.h"

#include <algorithm>
#include <array>

namespace strobelink::text {

std::size_t firstUnprintable(std::string_view text) {
    // The search stops at the first byte outside 0x20 to 0x7E; for empty text it gives npos.
    const auto found = std::find_if_not(text.begin(), text.end(), isPrintableAscii);
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

std::string escapeUnprintable(std::string_view text, std::string_view alsoEscaped) {
    static constexpr std::array<char, 16> hexDigits {'0', '1', '2', '3', '4', '5', '6', '7',
                                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string escaped;
    // The reserve covers all-printable text; a doubled backslash adds one byte and each \xHH
    // escape adds three.
    escaped.reserve(text.size());
    for (const char c : text) {
        if (isPrintableAscii(c)) {
            if (c == '\\' || alsoEscaped.find(c) != std::string_view::npos)
                escaped += '\\';
            escaped += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        escaped += "\\x";
        // The high nibble comes first, then the low one: 0x07 gives "\x07" and 0xE9 gives "\xE9".
        escaped += hexDigits[byte >> 4];
        escaped += hexDigits[byte & 0x0F];
    }
    return escaped;
}

} // namespace strobelink::text
