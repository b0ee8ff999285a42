// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "dump_file.h"

#include "runtime/posix/errno_reason.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace strobelink::probe {

// Opens the dump for writing without emptying it first, so that a path that
// leads to the register itself (by a hard link, say) is refused before
// anything of it is lost; then empties it. Nothing here waits: a FIFO that no
// one reads yet is refused at once, not waited on. And nothing planted at
// the path in a shared directory is followed, whatever the kernel's own
// protections: not a symbolic link, not a FIFO or file of another user, not
// a file with another name elsewhere.
Result<runtime::FileDescriptor> openDump(const std::string &path, std::optional<runtime::RegisterFile> watched) {
    const auto refused = [&path](const std::string &why) { return Failure {"cannot write " + path + ": " + why}; };
    runtime::FileDescriptor fd {
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666)};
    if (!fd.valid()) {
        if (errno == ELOOP)
            return refused("a symbolic link: linkprobe writes its dump to the file named, not through a link (for "
                           "standard output, --vcd -)");
        const int error = errno;
        struct stat found {};
        if (error == ENXIO && ::lstat(path.c_str(), &found) == 0 && S_ISFIFO(found.st_mode))
            return refused("a FIFO that no one reads: start its reader first, or stream the dump with --vcd -");
        return refused(runtime::errnoText(error));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return refused(runtime::errnoText());
    if (watched && status.st_dev == watched->device && status.st_ino == watched->inode)
        return Failure {path + " is the link register itself: linkprobe never writes it; refused"};
    if ((S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) && status.st_uid != ::geteuid())
        return refused("it belongs to another user (uid " + std::to_string(status.st_uid) + "): refused");
    if (S_ISREG(status.st_mode) && status.st_nlink != 1)
        return refused("the file has other names (hard links), which emptying it would empty too: refused");
    // Written by a thread that waits for room with poll: blocking as before.
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return refused(runtime::errnoText());
    if (S_ISREG(status.st_mode) && ::ftruncate(fd.get(), 0) != 0)
        return refused(runtime::errnoText());
    return fd;
}

bool isRegister(int fd, std::optional<runtime::RegisterFile> watched) {
    struct stat status {};
    return watched && ::fstat(fd, &status) == 0 && status.st_dev == watched->device && status.st_ino == watched->inode;
}

} // namespace strobelink::probe
