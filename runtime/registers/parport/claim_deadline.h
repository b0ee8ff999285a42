// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Interrupts a blocking call of this thread (a port claim the kernel makes
// wait) once a deadline has passed, with a signal whose handler does nothing.
// The kernel gives up such a claim with EINTR, whatever SA_RESTART says.
//
// The handler is installed only while a deadline is armed, and the signal's
// own action is put back when it is disarmed: outside a claim the signal is
// the user's, and one the user sends during a claim is passed on to that
// action once the claim is over.
#pragma once

#include "runtime/result.h"

#include <chrono>
#include <csignal>
#include <ctime>

namespace strobelink::runtime {

class ClaimDeadline {
public:
    static Result<ClaimDeadline> create();
    ~ClaimDeadline();
    ClaimDeadline(ClaimDeadline &&other) noexcept;
    ClaimDeadline &operator=(ClaimDeadline &&) = delete;
    ClaimDeadline(const ClaimDeadline &) = delete;

    // Signals this thread once `timeout` has passed, until disarmed. Both are
    // system calls only, for a signal handler too.
    void arm(std::chrono::nanoseconds timeout) noexcept;
    void disarm() noexcept;

    // The signal a deadline uses; its action outside arm() and disarm() is
    // left alone.
    static int signalNumber() noexcept;

private:
    explicit ClaimDeadline(timer_t timer) : timer_(timer) {}
    timer_t timer_;
    bool owned_ = true;
    bool armed_ = false;
    struct sigaction previous_ {};
};

} // namespace strobelink::runtime
