// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tests/support/recording_register.h"

#include <unistd.h>

namespace strobelink::testing {

RecordingRegister::RecordingRegister(VirtualClock &clock, std::uint8_t initial, Duration readCost)
    : clock_(clock), value_(initial), readCost_(readCost) {}

// Counts the read, then takes the value at the virtual time before charging the read's cost, so a
// waveform sees the moment the read began. While a waveform plays, written values are not what
// reads return.
std::uint8_t RecordingRegister::read() {
    ++reads_;
    const std::uint8_t value = waveform_ ? waveform_(clock_.now()) : value_;
    clock_.advance(readCost_);
    return value;
}

Result<void> RecordingRegister::write(std::uint8_t value) {
    // A failed write leaves both the held value and the record as they were.
    if (writeFailure_)
        return Failure {*writeFailure_};
    value_ = value;
    // Stamped with the clock as it stands; a write costs no virtual time.
    writes_.push_back({clock_.now(), value});
    return {};
}

// Only a plain store and a one-byte write(2), both fit for a signal handler; the write's result is
// dropped, as a handler has nothing to do with it.
void RecordingRegister::restFromSignalHandler(std::uint8_t restValue) noexcept {
    value_ = restValue;
    if (restReport_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(restReport_, &restValue, 1);
    }
}

Result<void> RecordingRegister::stillAtItsPath() const {
    if (movedAway_)
        return Failure {*movedAway_};
    return {};
}

} // namespace strobelink::testing
