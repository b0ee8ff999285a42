// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Interrupts a blocking call of this thread (a port claim the kernel makes
// wait) once a deadline has passed, with a signal whose handler does nothing.
// The kernel gives up such a claim with EINTR, whatever SA_RESTART says.
#pragma once

#include "runtime/result.h"

#include <chrono>
#include <ctime>

namespace strobelink::runtime {

// Process-wide: the deadline's signal handler, installed once at start-up
// (setUpProcess) before any ClaimDeadline is created.
Result<void> installClaimDeadlineHandler();

class ClaimDeadline {
public:
    // Fails if the handler above is not installed.
    static Result<ClaimDeadline> create();
    ~ClaimDeadline();
    ClaimDeadline(ClaimDeadline &&other) noexcept;
    ClaimDeadline &operator=(ClaimDeadline &&) = delete;
    ClaimDeadline(const ClaimDeadline &) = delete;

    // Signals this thread once `timeout` has passed, until disarmed.
    void arm(std::chrono::nanoseconds timeout) noexcept;
    void disarm() noexcept;

private:
    explicit ClaimDeadline(timer_t timer) : timer_(timer) {}
    timer_t timer_;
    bool owned_ = true;
};

} // namespace strobelink::runtime
