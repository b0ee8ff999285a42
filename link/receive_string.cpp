#include "link/link.h"

#include "runtime/core/delay_clock.h"
#include "runtime/runtime.h"

#include <algorithm>

namespace strobelink::link {

RegisterRead sampleRegister() {
    const LinkTime before = runtime::delayClockNow();
    const auto value = static_cast<std::uint8_t>(CVI_inp(linkRegisterAddress));
    return {before, runtime::delayClockNow(), value};
}

DecodedLine receiveString(LineDecoder &decoder, TextBuffer text) {
    // A short sleep between reads, not a spin: a spinning receiver spends its
    // share of a loaded machine and is then preempted for longer than a hold,
    // while one that sleeps is woken promptly. The decoder bounds the wait:
    // a sender quiet for the edge timeout ends the line; a sender that never
    // goes quiet does not, so a quit asked for ends the wait too.
    while (decoder.receiving() && QuitPending() == 0) {
        Delay(edgePollSeconds);
        decoder.read(sampleRegister());
    }
    const DecodedLine line = decoder.line();
    const auto end = std::copy(line.text.begin(), line.text.end(), text.begin());
    *end = '\0';
    return line;
}

} // namespace strobelink::link
