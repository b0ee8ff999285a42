// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The advisory lock our programs take around every claim of a parallel port,
// so that a claim by one of ours never waits in the kernel for another of
// ours: there, a waiting claim holds the ppdev driver's one lock, and the
// holder could not even release the port.
#pragma once

#include "runtime/posix/file_descriptor.h"
#include "runtime/result.h"

#include <filesystem>

namespace strobelink::runtime {

class PortLock {
public:
    // Opens, creating it readable by every user, the lock file in the
    // system's lock directory; without blocking, and only a regular file.
    static Result<PortLock> open(const std::filesystem::path &path);
    // The one lock of all parallel ports: listing the ports claims them all.
    static std::filesystem::path defaultPath();

    // Waits for the lock; false, with errno set, if that failed or a signal
    // interrupted the wait (the caller bounds it with a timer's signal).
    bool lock();
    // Takes the lock only if it is free at once; a system call and no more,
    // for a signal handler.
    bool tryLock() noexcept;
    void unlock() noexcept;

private:
    explicit PortLock(FileDescriptor fd) : fd_(std::move(fd)) {}
    FileDescriptor fd_;
};

} // namespace strobelink::runtime
