// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/port_lock.h"

#include "runtime/posix/errno_reason.h"
#include "runtime/registers/file_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace strobelink::runtime {

namespace {

// Anyone may make the name first, as anything: opened without waiting (a
// FIFO would keep us until a writer came), and kept only if a regular file.
constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

Result<FileDescriptor> regularFileOnly(const std::filesystem::path &path, FileDescriptor fd) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return describeErrno(path);
    if (!S_ISREG(status.st_mode))
        return Failure {path.string() + ": is " + kindOf(status.st_mode) + " of " + userNamed(status.st_uid) +
                        ", not a regular file; refused"};
    return fd;
}

} // namespace

std::filesystem::path PortLock::defaultPath() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::is_directory("/run/lock", error) ? "/run/lock" : "/tmp";
    return directory / "strobelink-parport.lock";
}

Result<PortLock> PortLock::open(const std::filesystem::path &path) {
    // Users of the port share the file, so whoever makes it lets all read
    // it (a read-only descriptor takes the lock). An existing file is opened
    // without O_CREAT: the kernel refuses O_CREAT on another user's file in
    // a sticky directory such as /run/lock.
    for (;;) {
        FileDescriptor fd {::open(path.c_str(), openFlags)};
        if (fd.valid())
            return regularFileOnly(path, std::move(fd)).map([](FileDescriptor kept) {
                return PortLock {std::move(kept)};
            });
        if (errno != ENOENT)
            return describeErrno(path);
        FileDescriptor created {::open(path.c_str(), openFlags | O_CREAT | O_EXCL, 0644)};
        if (created.valid()) {
            ::fchmod(created.get(), 0644);
            return PortLock {std::move(created)};
        }
        if (errno != EEXIST)
            return describeErrno(path);
    }
}

bool PortLock::lock() { return ::flock(fd_.get(), LOCK_EX) == 0; }

bool PortLock::tryLock() noexcept { return ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0; }

void PortLock::unlock() noexcept { ::flock(fd_.get(), LOCK_UN); }

} // namespace strobelink::runtime
