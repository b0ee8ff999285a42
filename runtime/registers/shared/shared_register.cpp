// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/shared/shared_register.h"

#include "runtime/clock/clock.h"
#include "runtime/posix/errno_reason.h"
#include "runtime/posix/file_checks.h"
#include "runtime/settings/settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;
// Nothing we open may keep us waiting: a FIFO's open would, until a writer came.
constexpr int openFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr std::chrono::milliseconds lockPoll {10};

Failure describe(const std::filesystem::path &path, const std::string &what) {
    return Failure {path.string() + ": " + what};
}

// Why a file found at the path is not a register of ours, from what it is;
// empty if it could be one.
std::string refusalOf(const struct stat &status, RegisterAccess access) {
    if (!S_ISREG(status.st_mode))
        return "is " + kindOf(status.st_mode) + " of " + userNamed(status.st_uid) + ", not a regular file; refused";
    if (status.st_uid != ::geteuid())
        return "belongs to another user, " + userNamed(status.st_uid) + "; refused";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "can be written by other users than its owner (mode " + octalMode(status.st_mode) + "); refused";
    const mode_t needed = access == RegisterAccess::readWrite ? ownerOnly : S_IRUSR;
    if ((status.st_mode & needed) != needed)
        return access == RegisterAccess::readWrite ? "is not readable and writable by its owner; refused"
                                                   : "is not readable by its owner; refused";
    if (status.st_size > 1)
        return "is not one byte long; refused";
    return {};
}

// Why the file system holding a file keeps it from being a register: one
// of the kernel's interfaces (/proc, /sys, ...), whose files are no storage;
// empty if it may be one.
std::string filesystemRefusal(const struct statfs &filesystem) {
    const std::string interface = kernelInterfaceNamed(filesystem);
    if (interface.empty())
        return {};
    return "is on " + interface + ", where files are the kernel's settings and state, not storage; refused";
}

// An open that failed on something at the path: say what holds the name.
Failure openFailure(const std::filesystem::path &path, int error, RegisterAccess access) {
    // A link taking the name is someone's, as a file or a directory there is.
    struct stat link {};
    if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return describe(path, "is a symbolic link of " + userNamed(link.st_uid) + "; refused");
    if (error == ELOOP)
        return describe(path, "is a symbolic link; refused");
    struct statfs filesystem {};
    if (error != ENOENT && ::statfs(path.c_str(), &filesystem) == 0) {
        if (std::string refusal = filesystemRefusal(filesystem); !refusal.empty())
            return describe(path, refusal);
    }
    if (error == ENOENT && access == RegisterAccess::readOnly)
        return describe(path, "does not exist (a program that writes the link creates it)");
    struct stat status {};
    if (error != ENOENT && ::lstat(path.c_str(), &status) == 0) {
        if (std::string refusal = refusalOf(status, access); !refusal.empty())
            return describe(path, refusal);
    }
    return describeErrno(path, error);
}

// A register this start created and could not make whole is taken away
// again, so that no empty file is left behind; only while the path still
// names the file we made.
void removeIfStill(const std::filesystem::path &path, int fd) {
    struct stat named {};
    struct stat ours {};
    if (::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &ours) == 0 && named.st_dev == ours.st_dev &&
        named.st_ino == ours.st_ino)
        ::unlink(path.c_str());
}

struct OpenedFile {
    FileDescriptor fd;
    bool created = false;
    // Opened for reading only, though asked for writing: a register on a
    // read-only file system, which a program that only reads can use.
    bool readOnlyFilesystem = false;
};

Result<OpenedFile> openOrCreate(const std::filesystem::path &path, RegisterAccess access) {
    if (access == RegisterAccess::readOnly) {
        FileDescriptor fd {::open(path.c_str(), O_RDONLY | openFlags)};
        if (!fd.valid())
            return openFailure(path, errno, access);
        return OpenedFile {std::move(fd)};
    }
    // An existing file is opened without O_CREAT: in a sticky directory such
    // as /dev/shm the kernel refuses O_CREAT on another user's file with a
    // bare EACCES, where we can say whose it is.
    for (;;) {
        FileDescriptor fd {::open(path.c_str(), O_RDWR | openFlags)};
        if (fd.valid())
            return OpenedFile {std::move(fd)};
        if (errno == EROFS) {
            FileDescriptor readOnly {::open(path.c_str(), O_RDONLY | openFlags)};
            if (!readOnly.valid())
                return openFailure(path, errno, RegisterAccess::readOnly);
            return OpenedFile {std::move(readOnly), false, true};
        }
        if (errno != ENOENT)
            return openFailure(path, errno, access);
        FileDescriptor created {::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | openFlags, ownerOnly)};
        if (created.valid()) {
            // The umask may have taken the owner's own bits away.
            if (::fchmod(created.get(), ownerOnly) != 0) {
                const int error = errno;
                removeIfStill(path, created.get());
                return describeErrno(path, error);
            }
            return OpenedFile {std::move(created), true};
        }
        if (errno != EEXIST)
            return openFailure(path, errno, access);
    }
}

// The lock that keeps two programs from filling a new file twice, or one
// from writing into it before it is filled. Another user who can read the
// file can hold it too: waited for a second at most.
Result<void> lockBounded(const std::filesystem::path &path, int fd) {
    MonotonicClock clock;
    const auto giveUp = clock.now() + sharedRegisterLockPatience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return describeErrno(path, errno);
        if (clock.now() >= giveUp)
            return describe(path, "is locked by another process that keeps it empty; refused");
        clock.sleepFor(lockPoll);
    }
    return {};
}

} // namespace

std::filesystem::path defaultSharedRegisterPath(std::optional<std::string_view> runtimeDirectory) {
    if (runtimeDirectory && !runtimeDirectory->empty()) {
        const std::filesystem::path directory {*runtimeDirectory};
        struct stat status {};
        // Only a directory as the session sets it up: ours, and closed to
        // others, so that no one else can take the register's name there.
        if (directory.is_absolute() && ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return directory / "strobelink-register";
    }
    return "/dev/shm/strobelink-" + std::to_string(::geteuid());
}

std::filesystem::path defaultSharedRegisterPath() {
    if (!environmentVariableSet("XDG_RUNTIME_DIR"))
        return defaultSharedRegisterPath(std::nullopt);
    const std::string runtimeDirectory = environmentVariable("XDG_RUNTIME_DIR");
    return defaultSharedRegisterPath(std::optional<std::string_view> {runtimeDirectory});
}

Result<std::unique_ptr<SharedRegister>> SharedRegister::open(const std::filesystem::path &path, std::uint8_t restValue,
                                                             RegisterAccess access) {
    auto opened = openOrCreate(path, access);
    if (!opened)
        return Failure {opened.error()};
    if (opened->readOnlyFilesystem)
        access = RegisterAccess::readOnly;
    const int fd = opened->fd.get();
    // Before anything is written: what the file is, and where.
    struct statfs filesystem {};
    if (::fstatfs(fd, &filesystem) != 0)
        return describeErrno(path, errno);
    if (std::string refusal = filesystemRefusal(filesystem); !refusal.empty())
        return describe(path, refusal);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return describeErrno(path, errno);
    if (std::string refusal = refusalOf(status, access); !refusal.empty())
        return describe(path, refusal);

    if (access == RegisterAccess::readWrite) {
        if (status.st_size == 0) {
            // Whoever comes first fills a new file.
            if (auto locked = lockBounded(path, fd); !locked)
                return Failure {locked.error()};
            if (::fstat(fd, &status) != 0)
                return describeErrno(path, errno);
            if (status.st_size == 0 && ::pwrite(fd, &restValue, 1, 0) != 1) {
                const int error = errno;
                if (opened->created)
                    removeIfStill(path, fd);
                ::flock(fd, LOCK_UN);
                return describe(path, "cannot be filled: " + errnoText(error));
            }
            ::flock(fd, LOCK_UN);
        } else if (::fallocate(fd, 0, 0, 1) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            // A byte that is a hole (a sparse file) on a full file system
            // could never be written: said now rather than lost later.
            return describe(path, "has no room for its byte: " + errnoText());
        }
    }
    std::uint8_t first = restValue;
    if (::pread(fd, &first, 1, 0) != 1)
        first = restValue;
    std::string writeRefusal;
    if (opened->readOnlyFilesystem)
        writeRefusal = path.string() + " is on a read-only file system, opened for reading only";
    return std::make_unique<SharedRegister>(Key {}, std::move(opened->fd), path,
                                            RegisterFile {status.st_dev, status.st_ino}, first,
                                            std::move(writeRefusal));
}

Result<void> SharedRegister::stillAtItsPath() const {
    struct stat status {};
    if (::lstat(path_.c_str(), &status) != 0) {
        // Only a name that is gone says so: a path that cannot be looked at
        // now (a directory closed to us) says nothing of the file.
        if (errno == ENOENT || errno == ENOTDIR)
            return Failure {path_.string() + " was removed; this program goes on with the file it opened (restart "
                                             "the programs to meet on one)"};
        return {};
    }
    if (status.st_dev != file_.device || status.st_ino != file_.inode)
        return Failure {path_.string() + " was replaced by another file; this program goes on with the one it opened "
                                         "(restart the programs to meet on one)"};
    return {};
}

std::uint8_t SharedRegister::read() {
    std::uint8_t value = 0;
    if (::pread(fd_.get(), &value, 1, 0) == 1)
        lastSeen_ = value;
    return lastSeen_;
}

Result<void> SharedRegister::write(std::uint8_t value) {
    if (!writeRefusal_.empty())
        return Failure {writeRefusal_};
    lastSeen_ = value;
    if (::pwrite(fd_.get(), &value, 1, 0) != 1)
        return Failure {errnoText()};
    return {};
}

void SharedRegister::restFromSignalHandler(std::uint8_t restValue) noexcept {
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_.get(), &restValue, 1, 0);
    errno = savedErrno;
}

} // namespace strobelink::runtime
