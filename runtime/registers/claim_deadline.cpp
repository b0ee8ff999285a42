// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/claim_deadline.h"

#include "runtime/clock/clock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

// Only a signal that interrupts, never one that ends the program or that it
// uses for something else.
const int deadlineSignal = SIGRTMIN + 3;

extern "C" void onDeadline(int) {}

} // namespace

Result<void> installClaimDeadlineHandler() {
    struct sigaction action {};
    action.sa_handler = onDeadline;
    action.sa_flags = 0; // no SA_RESTART: the blocking call is to end
    sigemptyset(&action.sa_mask);
    if (::sigaction(deadlineSignal, &action, nullptr) != 0)
        return Failure{std::string{"claim deadline: "} + std::strerror(errno)};
    return {};
}

Result<ClaimDeadline> ClaimDeadline::create() {
    // Without the handler the signal's default action would end the process.
    struct sigaction current {};
    if (::sigaction(deadlineSignal, nullptr, &current) != 0 || current.sa_handler != onDeadline)
        return Failure{"claim deadline: its signal handler is not installed"};

    // Directed at this thread: Qt's own threads must not take the signal
    // instead of the one waiting in the claim.
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = deadlineSignal;
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    timer_t timer{};
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return Failure{std::string{"claim deadline: "} + std::strerror(errno)};
    return ClaimDeadline{timer};
}

ClaimDeadline::~ClaimDeadline() {
    if (owned_)
        ::timer_delete(timer_);
}

ClaimDeadline::ClaimDeadline(ClaimDeadline &&other) noexcept : timer_(other.timer_) { other.owned_ = false; }

void ClaimDeadline::arm(std::chrono::nanoseconds timeout) noexcept {
    itimerspec when{};
    when.it_value = toTimespec(timeout > std::chrono::nanoseconds::zero() ? timeout : std::chrono::nanoseconds{1});
    ::timer_settime(timer_, 0, &when, nullptr);
}

void ClaimDeadline::disarm() noexcept {
    const itimerspec never{};
    ::timer_settime(timer_, 0, &never, nullptr);
}

} // namespace strobelink::runtime
