// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The advisory lock our programs take around every claim of a parallel port,
// so that a claim by one of ours never waits in the kernel for another of
// ours: there, a waiting claim holds the ppdev driver's one lock, and the
// holder could not even release the port.
//
// The lock is the port's own device (/dev/parport0), locked with flock on a
// descriptor of our own: only those who may open the port can open it and
// hold our programs up; nothing is made for it, so no one can take a name
// first.
#pragma once

#include "runtime/posix/file_descriptor.h"
#include "runtime/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace strobelink::runtime {

class PortLock {
public:
    // Opens `device` for reading only, without waiting: a character device,
    // or a regular file (tests); anything else is refused.
    static Result<PortLock> open(const std::filesystem::path &device);
    // The device libieee1284 claims while it lists the ports: the first of
    // /dev/parport0 to /dev/parport7 this user can open; none if none (the
    // listing then claims nothing).
    static std::optional<PortLock> openListingProbe();

    // Waits for the lock; false, with errno set, if that failed or a signal
    // interrupted the wait (the caller bounds it with a timer's signal).
    bool lock();
    // Takes the lock only if it is free at once; a system call and no more,
    // for a signal handler.
    bool tryLock() noexcept;
    void unlock() noexcept;

    // What is locked, for messages: "/dev/parport0".
    const std::filesystem::path &path() const { return path_; }
    // Who holds the lock now, as /proc/locks and /proc name them: "pid 1234
    // (sleep) of user alice (uid 1000)"; "someone this system does not name"
    // when they cannot be found.
    std::string holder() const;

private:
    PortLock(FileDescriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    FileDescriptor fd_;
    std::filesystem::path path_;
};

} // namespace strobelink::runtime
