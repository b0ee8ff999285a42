// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Time for Delay, for bounded waits and for time stamps: the monotonic
// clock, or a virtual one that tests step by hand (tests/support/).
#pragma once

#include <chrono>

namespace strobelink::runtime {

using Duration = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Time since an arbitrary fixed origin.
    virtual Duration now() const = 0;
    // Returns no earlier than `period` after the call.
    virtual void sleepFor(Duration period) = 0;
};

class MonotonicClock final : public Clock {
public:
    Duration now() const override;
    void sleepFor(Duration period) override;
};

} // namespace strobelink::runtime
