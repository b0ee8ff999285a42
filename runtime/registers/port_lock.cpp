#include "runtime/registers/port_lock.h"


#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace strobelink::runtime {

namespace {

Failure describeErrno(const std::filesystem::path &path) { return Failure{path.string() + ": " + std::strerror(errno)}; }

} // namespace

std::filesystem::path PortLock::defaultPath() {
    std::error_code error;
    const std::filesystem::path directory =
        std::filesystem::is_directory("/run/lock", error) ? "/run/lock" : "/tmp";
    return directory / "strobelink-parport.lock";
}

Result<PortLock> PortLock::open(const std::filesystem::path &path) {
    // Users of the port share the file, so whoever makes it lets all read
    // it (a read-only descriptor takes the lock). An existing file is opened
    // without O_CREAT: the kernel refuses O_CREAT on another user's file in
    // a sticky directory such as /run/lock.
    for (;;) {
        FileDescriptor fd{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (fd.valid())
            return PortLock{std::move(fd)};
        if (errno != ENOENT)
            return describeErrno(path);
        FileDescriptor created{::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (created.valid()) {
            ::fchmod(created.get(), 0644);
            return PortLock{std::move(created)};
        }
        if (errno != EEXIST)
            return describeErrno(path);
    }
}

bool PortLock::lock() { return ::flock(fd_.get(), LOCK_EX) == 0; }

void PortLock::unlock() { ::flock(fd_.get(), LOCK_UN); }

} // namespace strobelink::runtime
