// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Where the runtime finds its ports, and what a new simulated one holds.
#pragma once

#include <cstdint>

namespace strobelink::runtime {

// The data register of the first parallel port (LPT1): the one port address
// that reaches the link register. Other addresses read 0xFF and ignore writes.
inline constexpr int lpt1DataAddress = 0x378;

// What a read of a port that is not there, or that failed, returns.
inline constexpr int floatingBusValue = 0xFF;

// What a new simulated register holds, and an empty one reads as: the link
// at rest (link/protocol.h's restLevel, the strobe high and no character),
// as a sender leaves a port, so that a receiver that comes first finds no
// line begun. The runtime sees nothing of link/, so the number is repeated
// here; tests/link/rest_at_exit_test.cpp holds the two equal.
inline constexpr std::uint8_t registerRestValue = 0x80;

} // namespace strobelink::runtime
