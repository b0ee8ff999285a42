// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Time for Delay, for bounded waits and for time stamps: the monotonic
// clock, or a virtual one that tests step by hand (tests/support/).
#pragma once

#include <chrono>
#include <ctime>

namespace strobelink::runtime {

using Duration = std::chrono::nanoseconds;

// For the system calls that take a timespec; arithmetic only, so a signal
// handler may call it too.
constexpr timespec toTimespec(Duration d) noexcept {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((d - seconds).count())};
}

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
