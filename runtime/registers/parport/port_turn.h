// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The policy of a real port shared by our programs: the lock they take turns
// under, how long a claim may wait, and the check of who else holds the port.
// It decides whether and how long to wait; the claim itself is the access's.
#pragma once

#include "runtime/posix/file_descriptor.h"
#include "runtime/registers/parport/claim_deadline.h"
#include "runtime/registers/parport/port_lock.h"
#include "runtime/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace strobelink::runtime {

// How long a start waits for a port that another program holds before it
// gives up: a failed start.
inline constexpr std::chrono::milliseconds parportClaimTimeout {1000};
// Once running, an access finding the port held elsewhere gives up at once;
// a claim that still has to wait in the kernel (the other program took the
// port a moment before ours) waits this long at most.
inline constexpr std::chrono::milliseconds parportRunningClaimTimeout {50};

class PortTurn {
public:
    // The port itself, as a turn uses it.
    class Access {
    public:
        virtual ~Access() = default;
        // Claims the port; false, with errno set, if the kernel gave up.
        virtual bool claim() = 0;
        // Called after a claim the kernel gave up on, once our lock is free.
        virtual Result<void> withdraw() = 0;
    };

    // Turns on the port whose device is `device` (its lock) and the timer
    // that bounds a claim.
    static Result<PortTurn> open(const std::filesystem::path &device);
    PortTurn(PortTurn &&) noexcept = default;
    PortTurn &operator=(PortTurn &&) = delete;

    // Runs `work` (libieee1284's listing of the ports, which claims the first
    // it can open) under that port's lock, bounded by `bound`.
    static Result<void> whileListing(std::chrono::nanoseconds bound, const std::function<void()> &work);
    // Once the port is known: its name in messages (`label`) and the kernel's
    // note of who holds it (`portName`).
    void watch(const std::string &portName, std::string label);

    // Takes our lock and claims the port through `access`, waiting up to
    // `patience` for a port another program holds. On success the turn is
    // ours until end().
    Result<void> take(std::chrono::nanoseconds patience, Access &access);
    void end() noexcept;

    // For a signal handler, system calls only: our lock if it is free at
    // once and the port is not held elsewhere; false otherwise.
    bool takeAtOnce() noexcept;
    // Runs `claim` bounded as a running claim is; for a signal handler.
    template <typename Claim>
    bool boundedClaim(Claim claim) noexcept {
        deadline_.arm(parportRunningClaimTimeout);
        const bool claimed = claim();
        deadline_.disarm();
        return claimed;
    }

private:
    PortTurn(PortLock lock, ClaimDeadline deadline) : lock_(std::move(lock)), deadline_(std::move(deadline)) {}
    bool heldElsewhere() const noexcept;
    // `lockHeld`: our lock was not had, else the port was held in the kernel.
    Failure heldFailure(bool lockHeld) const;

    PortLock lock_;
    ClaimDeadline deadline_;
    FileDescriptor holder_; // the kernel's note of who holds the port
    std::string portName_;
    std::string label_;
};

} // namespace strobelink::runtime
