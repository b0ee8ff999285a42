// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/parport/port_lock.h"

#include "runtime/posix/errno_reason.h"
#include "runtime/posix/file_checks.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace strobelink::runtime {

namespace {

// Reading only is enough for flock, and opening a ppdev device claims
// nothing; never waiting, whatever lies at the path.
constexpr int openFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
// libieee1284 looks at this many ppdev devices when it lists the ports.
constexpr int listedDevices = 8;

// The process that took the flock on `file`, from /proc/locks; 0 if none is
// listed. A lock waited for is listed with "->" and is not the holder's.
long flockHolderOf(const struct stat &file) {
    std::ifstream locks {"/proc/locks"};
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields {line};
        std::string number;
        std::string kind;
        std::string mode;
        std::string access;
        long pid = 0;
        std::string where;
        fields >> number >> kind;
        if (kind != "FLOCK")
            continue;
        fields >> mode >> access >> pid >> where;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3 && major == ::major(file.st_dev) &&
            minor == ::minor(file.st_dev) && inode == file.st_ino)
            return pid;
    }
    return 0;
}

std::string processNamed(long pid) {
    const std::string directory = "/proc/" + std::to_string(pid);
    std::string command;
    std::getline(std::ifstream {directory + "/comm"}, command);
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0)
        return "pid " + std::to_string(pid);
    return "pid " + std::to_string(pid) + " (" + command + ") of " + userNamed(status.st_uid);
}

} // namespace

Result<PortLock> PortLock::open(const std::filesystem::path &device) {
    FileDescriptor fd {::open(device.c_str(), openFlags)};
    if (!fd.valid())
        return describeErrno(device);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return describeErrno(device);
    if (!S_ISCHR(status.st_mode) && !S_ISREG(status.st_mode))
        return Failure {device.string() + ": is " + kindOf(status.st_mode) + " of " + userNamed(status.st_uid) +
                        ", not a port's device; refused"};
    return PortLock {std::move(fd), device};
}

std::optional<PortLock> PortLock::openListingProbe() {
    for (int number = 0; number < listedDevices; ++number) {
        auto opened = open("/dev/parport" + std::to_string(number));
        if (opened)
            return std::move(*opened);
    }
    return std::nullopt;
}

bool PortLock::lock() { return ::flock(fd_.get(), LOCK_EX) == 0; }

bool PortLock::tryLock() noexcept { return ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0; }

void PortLock::unlock() noexcept { ::flock(fd_.get(), LOCK_UN); }

std::string PortLock::holder() const {
    struct stat status {};
    const long pid = ::fstat(fd_.get(), &status) == 0 ? flockHolderOf(status) : 0;
    return pid > 0 ? processNamed(pid) : "someone this system does not name";
}

} // namespace strobelink::runtime
