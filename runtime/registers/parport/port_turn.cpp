// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/parport/port_turn.h"

#include "runtime/clock/clock.h"
#include "runtime/posix/errno_reason.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

// How often a start looks again at a port another program holds.
constexpr std::chrono::milliseconds heldPortPoll {10};

std::string activePath(const std::string &portName) { return "/proc/sys/dev/parport/" + portName + "/devices/active"; }

// Who holds the port now, as the kernel names them.
std::string holderOf(const std::string &portName) {
    std::ifstream active {activePath(portName)};
    std::string holder;
    std::getline(active, holder);
    return holder.empty() ? "unknown" : holder;
}

} // namespace

Result<PortTurn> PortTurn::open(const std::filesystem::path &device) {
    auto lock = PortLock::open(device);
    if (!lock)
        return Failure {"parallel ports: " + lock.error()};
    auto deadline = ClaimDeadline::create();
    if (!deadline)
        return Failure {deadline.error()};
    return PortTurn {std::move(*lock), std::move(*deadline)};
}

Result<void> PortTurn::whileListing(std::chrono::nanoseconds bound, const std::function<void()> &work) {
    std::optional<PortLock> lock = PortLock::openListingProbe();
    if (!lock) {
        // No port this user can open: the listing claims none.
        work();
        return {};
    }
    auto deadline = ClaimDeadline::create();
    if (!deadline)
        return Failure {deadline.error()};
    // One bound for the lock and the listing's claim.
    deadline->arm(bound);
    if (!lock->lock()) {
        const int error = errno;
        deadline->disarm();
        if (error == EINTR)
            return Failure {"parallel ports: " + lock->path().string() +
                            " is held by another program: " + lock->holder() + " holds its lock"};
        return describeErrno("parallel ports: cannot lock " + lock->path().string(), error);
    }
    work();
    deadline->disarm();
    lock->unlock();
    return {};
}

void PortTurn::watch(const std::string &portName, std::string label) {
    holder_ = FileDescriptor {::open(activePath(portName).c_str(), O_RDONLY | O_CLOEXEC)};
    portName_ = portName;
    label_ = std::move(label);
}

bool PortTurn::heldElsewhere() const noexcept {
    // Under our lock none of ours holds the port, so any holder is another
    // program. Without the kernel's note, the claim finds out.
    char holder[8];
    const ssize_t got = holder_.valid() ? ::pread(holder_.get(), holder, sizeof holder, 0) : -1;
    return got > 0 && !std::string_view {holder, static_cast<std::size_t>(got)}.starts_with("none");
}

Failure PortTurn::heldFailure(bool lockHeld) const {
    if (lockHeld)
        return Failure {"parallel ports: " + label_ + " is held by another program: " + lock_.holder() +
                        " holds its lock, " + lock_.path().string()};
    return Failure {"parallel ports: " + label_ + " is held by another program (" + holderOf(portName_) + ")"};
}

Result<void> PortTurn::take(std::chrono::nanoseconds patience, Access &access) {
    const MonotonicClock clock;
    const auto start = clock.now();
    const auto patienceEnd = start + patience;
    // A claim may still wait in the kernel, when another program took the
    // port just after we looked: bounded, however short the patience.
    const auto giveUp = start + std::max<Duration>(patience, parportRunningClaimTimeout);
    for (;;) {
        // Every signal, ours or another, ends a wait for the lock or a claim
        // the kernel makes wait: try again until the time is up.
        deadline_.arm(giveUp - clock.now());
        const bool locked = lock_.lock();
        if (locked && heldElsewhere()) {
            // Not claimed: a claim that waits in ppdev keeps every other
            // ppdev call on the machine waiting, the holder's release too.
            lock_.unlock();
            deadline_.disarm();
            if (clock.now() >= patienceEnd)
                return heldFailure(false);
            MonotonicClock {}.sleepFor(std::min<Duration>(heldPortPoll, patienceEnd - clock.now()));
            continue;
        }
        const bool claimed = locked && access.claim();
        const int error = errno;
        deadline_.disarm();
        if (claimed)
            return {};
        if (locked) {
            lock_.unlock();
            if (auto withdrawn = access.withdraw(); !withdrawn)
                return withdrawn;
        }
        if (error != EINTR)
            return describeErrno("parallel ports: cannot claim " + label_, error);
        if (clock.now() >= giveUp)
            return heldFailure(!locked);
    }
}

void PortTurn::end() noexcept { lock_.unlock(); }

bool PortTurn::takeAtOnce() noexcept {
    if (!lock_.tryLock())
        return false;
    if (heldElsewhere()) {
        lock_.unlock();
        return false;
    }
    return true;
}

} // namespace strobelink::runtime
