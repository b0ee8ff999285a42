// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "link/link.h"

#include "runtime/runtime.h"

namespace strobelink::link {

void sendLine(ConstTextBuffer text) {
    // Whatever becomes of this program, it leaves the link at rest.
    SetPortValueAtExit(linkRegisterAddress, restLevel);
    // Anything but the rest level means a sender before us stopped in the
    // middle of a line. Put it at rest, and keep it so until a receiver still waiting
    // on that sender has given up and finished its pause; otherwise the new
    // line would be appended to the old one, or fall into the pause.
    if (CVI_inp(linkRegisterAddress) != restLevel) {
        CVI_outp(linkRegisterAddress, restLevel);
        Delay(recoveryHoldSeconds);
    }
    for (const char character : text) {
        const auto byte = static_cast<std::uint8_t>(character);
        CVI_outp(linkRegisterAddress, byte & dataBits);
        Delay(holdSeconds);
        CVI_outp(linkRegisterAddress, byte | strobeBit);
        Delay(holdSeconds);
        // Tested on the whole byte, after both writes: the terminator goes out
        // in full and leaves the register at rest.
        if (byte == 0)
            break;
    }
    Delay(quietAfterLineSeconds);
}

} // namespace strobelink::link
