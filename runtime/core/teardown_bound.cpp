// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/core/teardown_bound.h"

#include "runtime/core/signal_relay.h"
#include "runtime/posix/errno_reason.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

// The teardown hangs: end here, as the program would have.
[[noreturn]] void endNow(int status) {
    // _exit runs no destructors or handlers, so the register is put at rest here first.
    SignalRelay::restGuardedRegister();
    ::_exit(status & 0xFF);
}

// How long poll() may wait until `deadline`, rounded up; -1, for ever, with none.
int pollTimeout(std::optional<std::chrono::steady_clock::time_point> deadline,
                std::chrono::steady_clock::time_point now) {
    if (!deadline)
        return -1;
    // Rounding up keeps poll from waking just short of the deadline and looping. For example, 1.2
    // ms left gives 2. The deadline checks above leave every deadline reaching here still in the
    // future.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
}

} // namespace

Result<std::unique_ptr<TeardownBound>> TeardownBound::start(std::chrono::milliseconds bound,
                                                            std::chrono::milliseconds afterStop) {
    // Non-blocking, so neither the signal handler's write nor the drain below can block.
    FileDescriptor wake {::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (!wake.valid())
        return describeErrno("the bound on the end: no eventfd");
    return std::make_unique<TeardownBound>(Key {}, bound, afterStop, std::move(wake));
}

TeardownBound::TeardownBound(Key, std::chrono::milliseconds bound, std::chrono::milliseconds afterStop,
                             FileDescriptor wake)
    : bound_(bound), afterStop_(afterStop), wake_(std::move(wake)) {
    // Stop signals from now on add to this eventfd, waking the poll below.
    SignalRelay::wakeOnStop(wake_.get());
    watch_ = std::jthread {[this](const std::stop_token &stop) {
        // A stop request from the jthread wakes the poll, so the loop sees it at once.
        const std::stop_callback wakeAtStop {stop, [this] { wakeWatch(); }};
        std::optional<std::chrono::steady_clock::time_point> stopDeadline;
        while (!stop.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            // The stop deadline counts from when this loop first notices a stop, not from the
            // signal itself.
            if (!stopDeadline && SignalRelay::stopEverSignalled())
                stopDeadline = now + afterStop_;
            std::optional<std::pair<std::chrono::steady_clock::time_point, int>> armed;
            {
                const std::lock_guard lock {mutex_};
                // Copied under the lock so the checks and the poll run without holding it.
                armed = armed_;
            }
            if (armed && now >= armed->first)
                endNow(armed->second);
            if (stopDeadline && now >= *stopDeadline)
                endNow(0); // a stop signal's status
            // The earlier of the two deadlines, or none, in which case the poll waits until woken.
            std::optional<std::chrono::steady_clock::time_point> next = stopDeadline;
            if (armed && (!next || armed->first < *next))
                next = armed->first;
            pollfd woken {wake_.get(), POLLIN, 0};
            // Woken by arm, a stop signal or a stop request; reading resets the eventfd's counter
            // so the next poll blocks again.
            if (::poll(&woken, 1, pollTimeout(next, now)) > 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t drained = ::read(wake_.get(), &count, sizeof count);
            }
        }
    }};
}

TeardownBound::~TeardownBound() {
    // The handler writes to the eventfd no more before it is closed.
    SignalRelay::wakeOnStop(-1);
}

void TeardownBound::arm(int status) {
    {
        const std::lock_guard lock {mutex_};
        // Only the first arm counts; later calls keep its deadline and status.
        if (armed_)
            return;
        armed_.emplace(std::chrono::steady_clock::now() + bound_, status);
    }
    // Woken outside the lock, so the watch recomputes its wait with the new deadline.
    wakeWatch();
}

void TeardownBound::wakeWatch() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

} // namespace strobelink::runtime
