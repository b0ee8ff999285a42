// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The strobe link: how a line lies on the parallel port's data register.
// The numbers of the wire that both ends agree on, and the timing of the
// sending and receiving procedures, are here; how often Harkel samples is
// its panel file's timer (Harkel.uir).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace strobelink::link {

// The data register of the first parallel port.
inline constexpr int linkRegisterAddress = 0x378;

inline constexpr std::uint8_t strobeBit = 0x80; // low: data valid; high: between characters
inline constexpr std::uint8_t dataBits = 0x7F;  // a character travels as 7 bits
// The register at rest, between lines: the strobe high and no character. A
// sender leaves it so, and the runtime puts it back so when a sender ends
// mid-line. "Rest" is this level's one name, in the code and the manuals.
inline constexpr std::uint8_t restLevel = strobeBit;

// A line and its terminator fill at most this many bytes at either end.
inline constexpr std::size_t textBufferSize = 128;

// The sender holds each write this long: the only thing that paces the link.
inline constexpr double holdSeconds = 0.01;

// A receiver on another PC measures the sender's holds with its own clock,
// which may run faster by up to this fraction: it takes a hold shorter than
// this for a second sender.
inline constexpr double clockRateTolerance = 0.001;

// After showing a line the receiver pauses this long and samples nothing.
inline constexpr double receiverPauseSeconds = 0.1;

// The sender keeps the link at rest this long after a line, so that the next
// one cannot begin inside the receiver's pause and be lost or cut. Twice the
// pause leaves a late receiver 0.1 s to spare.
inline constexpr double quietAfterLineSeconds = 2 * receiverPauseSeconds;

// How long the receiver waits for a strobe edge before it takes the sender
// for gone. Fifty holds: far above any scheduling stall of a loaded desktop,
// short enough that a dead sender costs the receiver one brief pause.
inline constexpr std::chrono::milliseconds edgeTimeout {500};

// How often the receiver looks for the next strobe edge: a fiftieth of a
// hold, so that it reads each character early in its 10 ms.
inline constexpr double edgePollSeconds = 0.0002;

// A sender that finds the link abandoned mid-line holds it at rest this long
// before its own line: the receiver's wait runs out, then its pause.
inline constexpr double recoveryHoldSeconds =
    std::chrono::duration<double> {edgeTimeout}.count() + quietAfterLineSeconds;

} // namespace strobelink::link
