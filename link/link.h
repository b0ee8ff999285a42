// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The two procedures of the strobe link.
#pragma once

#include "link/line_decoder.h"
#include "link/protocol.h"
#include "runtime/runtime.h"

#include <cstdint>
#include <optional>
#include <span>

namespace strobelink::link {

static_assert(textBufferSize == CTRL_TEXT_MAX_LENGTH + 1,
              "a text control's longest value and its terminator fill a buffer");

using TextBuffer = std::span<char, textBufferSize>;
using ConstTextBuffer = std::span<const char, textBufferSize>;

// Writes the NUL-terminated line in `text` to the link register, two writes
// a character, terminator included, holding each. Leaves it at rest, and keeps
// it so for the receiver's pause before it returns; from the first line on,
// the runtime leaves it at rest too when the program ends, however it ends.
// First takes the link back to rest if a sender before it died mid-line.
void sendLine(ConstTextBuffer text);

// What one look at the link found.
struct Look {
    std::uint8_t firstRead;          // the register as the look first read it
    std::optional<DecodedLine> line; // the line that read began, if it began one
};

// One look at the link, for a receiver's tick: reads the register once and,
// when that read began a line, follows the register until the line ends and
// stores it, NUL-terminated, into `text`. `decoder` follows the register
// from look to look: the reads at rest before a line tell whether its head was
// seen, and after a line the same value again is no new one. A value its
// first read ever finds off rest is a line's only once a sender writes on
// from it (LineDecoder::lineInFlight): else the look returns no line.
// Once the program is asked to quit (QuitPending), it stops following and
// returns what has come so far, LineEnd::unfinished.
Look receiveLine(LineDecoder &decoder, TextBuffer text);

} // namespace strobelink::link
