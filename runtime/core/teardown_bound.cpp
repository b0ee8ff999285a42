// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/core/teardown_bound.h"

#include "runtime/core/signal_relay.h"

#include <unistd.h>

namespace strobelink::runtime {

void TeardownBound::arm(int status) {
    if (watch_.joinable())
        return;
    watch_ = std::jthread {[this, status](const std::stop_token &stop) {
        std::unique_lock lock {mutex_};
        ended_.wait_for(lock, stop, bound_, [] { return false; });
        if (stop.stop_requested())
            return;
        // The teardown hangs: end here, as the program would have.
        SignalRelay::restGuardedRegister();
        ::_exit(status & 0xFF);
    }};
}

} // namespace strobelink::runtime
