// The two procedures of the strobe link.
#pragma once

#include "link/line_decoder.h"
#include "link/protocol.h"
#include "runtime/runtime.h"

#include <span>

namespace strobelink::link {

static_assert(textBufferSize == CTRL_TEXT_MAX_LENGTH + 1, "a text control's longest value and its terminator fill a buffer");

using TextBuffer = std::span<char, textBufferSize>;
using ConstTextBuffer = std::span<const char, textBufferSize>;

// Writes the NUL-terminated string in `text` to the link register, two
// writes a character, terminator included, holding each. Leaves it idle, and
// keeps it so for the receiver's pause before it returns.
// First takes the link back to idle if a sender before it died mid-string.
void sendString(ConstTextBuffer text);

// One read of the link register, stamped on the clock Delay sleeps on.
RegisterRead sampleRegister();

// Call once `decoder` has taken a sample that began a line. Follows the
// register until the line ends, and stores it, NUL-terminated, into `text`.
// Once the program is asked to quit (QuitPending), it stops following and
// returns what has come so far, with the decoder still receiving.
DecodedLine receiveString(LineDecoder &decoder, TextBuffer text);

} // namespace strobelink::link
