// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "toml_access.h"

#include <cstdint>
#include <limits>
#include <sstream>

namespace strobelink::runtime::panel_toml {

namespace {

// The parser's handling of some non-ASCII characters outside strings is
// undefined behaviour; panel files need none (strings can use \u escapes).
Result<void> withinTheFormat(std::string_view text) {
    // The size is checked before the parser runs, since this cap is what bounds how deep its
    // recursion can go.
    if (text.size() > maximumFileSize)
        return Failure {"larger than 16 KiB"};
    const auto nonAscii =
        std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    if (nonAscii != text.end()) {
        const auto line = 1 + std::count(text.begin(), nonAscii, '\n');
        return Failure {"line " + std::to_string(line) +
                        ": not ASCII; write other characters as \\u escapes in strings"};
    }
    return {};
}

// The library reports a syntax error by throwing; nothing else here does.
Result<toml::table> parseToml(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error &error) {
        std::ostringstream why;
        // The line is where the parser's error region begins, and the description is the library's
        // own text.
        why << "line " << error.source().begin.line << ": not TOML: " << error.description();
        return Failure {why.str()};
    }
}

} // namespace

// For a table this is where the table itself begins, not where a bad key inside it sits.
std::string at(const toml::node &node) { return "line " + std::to_string(node.source().begin.line) + ": "; }

Result<toml::table> parse(std::string_view text) {
    // Both format checks run first, so the parser never sees text that failed them.
    return withinTheFormat(text).and_then([&] { return parseToml(text); });
}

Result<void> allowOnly(const toml::table &table, std::initializer_list<std::string_view> keys,
                       const std::string &what) {
    // The first key not listed in `keys` fails the whole table, whatever follows it.
    return refuseUnknown(
        table, [&](std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }, what);
}

Result<int> identifier(const toml::table &table, std::string_view key, const std::string &what) {
    // The value is read as TOML's 64-bit integer so that a value too large for int, such as
    // 3000000000, is reported as out of range rather than as the wrong type. A float such as 7.0
    // still has the wrong type.
    return required<std::int64_t>(table, key, what).and_then([&](std::int64_t value) -> Result<int> {
        if (value < 0 || value > std::numeric_limits<int>::max())
            return Failure {at(table) + what + ": \"" + std::string {key} + "\" is out of range"};
        return static_cast<int>(value);
    });
}

} // namespace strobelink::runtime::panel_toml
