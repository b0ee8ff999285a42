// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/parport/claim_deadline.h"

#include "runtime/clock/clock.h"
#include "runtime/posix/errno_reason.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

// A real-time signal: one that queues, so that the user's copy and the
// timer's are told apart.
int deadlineSignal() noexcept { return SIGRTMIN + 3; }

constexpr std::chrono::milliseconds repeatAfterDeadline {10};

// Set when the signal came from anyone but a deadline's timer while the
// handler was in place: it is raised again once the previous action is back.
std::atomic<bool> userSignalCame {false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onDeadline(int, siginfo_t *info, void *) {
    if (info == nullptr || info->si_code != SI_TIMER)
        userSignalCame.store(true);
}

} // namespace

int ClaimDeadline::signalNumber() noexcept { return deadlineSignal(); }

Result<ClaimDeadline> ClaimDeadline::create() {
    // Directed at this thread: Qt's own threads must not take the signal
    // instead of the one waiting in the claim.
    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = deadlineSignal();
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    timer_t timer {};
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return describeErrno("claim deadline");
    return ClaimDeadline {timer};
}

ClaimDeadline::~ClaimDeadline() {
    if (!owned_)
        return;
    disarm();
    ::timer_delete(timer_);
}

ClaimDeadline::ClaimDeadline(ClaimDeadline &&other) noexcept : timer_(other.timer_) { other.owned_ = false; }

void ClaimDeadline::arm(std::chrono::nanoseconds timeout) noexcept {
    if (!armed_) {
        struct sigaction action {};
        action.sa_sigaction = onDeadline;
        action.sa_flags = SA_SIGINFO; // no SA_RESTART: the blocking call is to end
        sigemptyset(&action.sa_mask);
        // Without its handler the timer's signal would end the process: no
        // handler, no deadline (the claim is then unbounded, as without one).
        if (::sigaction(deadlineSignal(), &action, &previous_) != 0)
            return;
        armed_ = true;
    }
    itimerspec when {};
    when.it_value = toTimespec(timeout > std::chrono::nanoseconds::zero() ? timeout : std::chrono::nanoseconds {1});
    // Again and again until disarmed: a signal that comes just before the
    // blocking call begins to wait would otherwise leave that wait unbounded.
    when.it_interval = toTimespec(repeatAfterDeadline);
    ::timer_settime(timer_, 0, &when, nullptr);
}

void ClaimDeadline::disarm() noexcept {
    if (!armed_)
        return;
    // The timer first: a signal it raised before it stopped is delivered on
    // the way out of this call, to the handler still in place.
    const itimerspec never {};
    ::timer_settime(timer_, 0, &never, nullptr);
    ::sigaction(deadlineSignal(), &previous_, nullptr);
    armed_ = false;
    if (userSignalCame.exchange(false))
        ::raise(deadlineSignal());
}

} // namespace strobelink::runtime
