// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "link/link.h"

#include "runtime/runtime.h"

#include <algorithm>

namespace strobelink::link {

namespace {

// One read of the link register, stamped on the clock Delay sleeps on.
RegisterRead readRegister() {
    const LinkTime before {ClockNanoseconds()};
    const auto value = static_cast<std::uint8_t>(CVI_inp(linkRegisterAddress));
    return {before, LinkTime {ClockNanoseconds()}, value};
}

} // namespace

Look receiveLine(LineDecoder &decoder, TextBuffer text) {
    const RegisterRead first = readRegister();
    LineDecoder::Step step = decoder.read(first);
    if (step == LineDecoder::Step::waiting)
        return {first.value, std::nullopt};
    // A short sleep between reads, not a spin: a spinning receiver spends its
    // share of a loaded machine and is then preempted for longer than a hold,
    // while one that sleeps is woken promptly. The decoder bounds the wait:
    // a sender quiet for the edge timeout ends the line; a sender that never
    // goes quiet does not, so a quit asked for ends the wait too.
    while (decoder.receiving() && QuitPending() == 0) {
        Delay(edgePollSeconds);
        step = decoder.read(readRegister());
    }
    // What the first read found, never moved: no line, whether the wait ran
    // out or a quit cut it short.
    if (step != LineDecoder::Step::ended && !decoder.lineInFlight())
        return {first.value, std::nullopt};
    const DecodedLine line = decoder.line();
    const auto end = std::copy(line.text.begin(), line.text.end(), text.begin());
    *end = '\0';
    return {first.value, line};
}

} // namespace strobelink::link
