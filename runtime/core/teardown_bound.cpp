// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/core/teardown_bound.h"

#include "runtime/core/signal_relay.h"

#include <unistd.h>

namespace strobelink::runtime {

namespace {

// How often the watch looks whether a stop signal has come: the handler
// can only set a flag.
constexpr std::chrono::milliseconds lookEvery {100};

// The teardown hangs: end here, as the program would have.
[[noreturn]] void endNow(int status) {
    SignalRelay::restGuardedRegister();
    ::_exit(status & 0xFF);
}

} // namespace

TeardownBound::TeardownBound(std::chrono::milliseconds bound, std::chrono::milliseconds afterStop)
    : bound_(bound), afterStop_(afterStop) {
    watch_ = std::jthread {[this](const std::stop_token &stop) {
        std::optional<std::chrono::steady_clock::time_point> stopDeadline;
        std::unique_lock lock {mutex_};
        while (!stop.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            if (!stopDeadline && SignalRelay::stopEverSignalled())
                stopDeadline = now + afterStop_;
            if (armed_ && now >= armed_->first)
                endNow(armed_->second);
            if (stopDeadline && now >= *stopDeadline)
                endNow(0); // a stop signal's status
            changed_.wait_for(lock, stop, lookEvery, [] { return false; });
        }
    }};
}

void TeardownBound::arm(int status) {
    const std::lock_guard lock {mutex_};
    if (!armed_)
        armed_.emplace(std::chrono::steady_clock::now() + bound_, status);
}

} // namespace strobelink::runtime
