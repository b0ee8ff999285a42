// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Printable ASCII, the text the link carries and the views show as it is.
#pragma once

#include <string>
#include <string_view>

namespace strobelink::text {

// 0x20 to 0x7E.
constexpr bool isPrintableAscii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7E;
}

// The first byte of `text` that is not printable ASCII, or npos.
std::size_t firstUnprintable(std::string_view text);

// Printable ASCII as it is but the backslash, which is doubled, and every
// other byte as \xHH: a stray control byte never reaches a terminal, a value
// stays on one line, and a typed `\x07` (shown `\\x07`) never passes for the
// byte 0x07. The printable characters in `alsoEscaped` get a backslash before
// them too, for a caller that quotes the text.
std::string escapeUnprintable(std::string_view text, std::string_view alsoEscaped = {});

} // namespace strobelink::text
