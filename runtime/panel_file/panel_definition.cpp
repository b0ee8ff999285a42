// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/panel_file/panel_definition.h"

#include "control_kinds.h"

#include "runtime/text/printable.h"

#include <algorithm>
#include <cstdio>

namespace strobelink::runtime {

// Decided by the kind's row in control_kinds.cpp, so adding a text kind needs no change here.
bool ControlDefinition::holdsText() const { return kindRow(kind).longestText != 0; }

Result<void> ControlDefinition::accepts(std::string_view text) const {
    // The length test comes first, so a text both too long and unprintable is reported only for
    // its length.
    if (text.size() > maxLength)
        return Failure {"longer than " + std::to_string(maxLength) + " characters"};
    if (charset == Charset::printableAscii) {
        if (const std::size_t bad = text::firstUnprintable(text); bad != std::string_view::npos) {
            char hex[8];
            // For example, a bell byte at index 2 gives "byte 0x07 at column 3"; "0xFF" and its
            // terminator fit in the buffer.
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[bad]));
            return Failure {std::string {"byte "} + hex + " at column " + std::to_string(bad + 1) +
                            " is not printable ASCII"};
        }
    }
    return {};
}

const ControlDefinition *PanelDefinition::control(int controlId) const {
    // Returns the first match; readControls refuses duplicate ids, so a parsed panel has at most
    // one.
    const auto found =
        std::find_if(controls.begin(), controls.end(), [&](const ControlDefinition &c) { return c.id == controlId; });
    return found == controls.end() ? nullptr : &*found;
}

} // namespace strobelink::runtime
