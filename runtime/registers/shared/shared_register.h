// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A register simulated in one byte of a file, by default in a place of this
// user's own, so that programs of one user on one machine meet there.
#pragma once

#include "runtime/posix/file_descriptor.h"
#include "runtime/registers/link_register.h"
#include "runtime/result.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace strobelink::runtime {

// How long an opening waits for another program that is filling a new
// register; the lock is only taken while the file is empty.
inline constexpr std::chrono::milliseconds sharedRegisterLockPatience {1000};

class SharedRegister final : public LinkRegister {
public:
    // Opens the register file without blocking, whatever lies at `path`.
    // For writing, creates it owner-only (0600, whatever the umask) holding
    // `restValue` if it is missing, and fills it if it is empty. For reading,
    // creates and fills nothing: a missing file is a failure, an empty one
    // reads as `restValue` until someone fills it. Refuses a symbolic link,
    // anything but a regular file, a file of another user, a file that
    // another user can write, one its owner cannot use, and one that is
    // longer than one byte. An existing register on a read-only file system
    // is opened for reading only, as a watcher opens it, whatever the
    // access asked: a program that only reads works there, and every write
    // fails, saying so.
    static Result<std::unique_ptr<SharedRegister>> open(const std::filesystem::path &path, std::uint8_t restValue,
                                                        RegisterAccess access = RegisterAccess::readWrite);
    class Key {
        friend class SharedRegister;
        Key() = default;
    };
    SharedRegister(Key, FileDescriptor fd, std::filesystem::path path, RegisterFile file, std::uint8_t firstValue,
                   std::string writeRefusal)
        : fd_(std::move(fd)), path_(std::move(path)), file_(file), lastSeen_(firstValue),
          writeRefusal_(std::move(writeRefusal)) {}
    SharedRegister(const SharedRegister &) = delete;
    SharedRegister &operator=(const SharedRegister &) = delete;

    // The byte is read and written with pread and pwrite, never mapped: a
    // file that shrinks under the programs (someone truncates it) then costs
    // no SIGBUS. A read that finds no byte returns the last value read or
    // written, a quiet line; the next write makes the file whole again.
    std::uint8_t read() override;
    // A write the file has no room for (a full file system, a file size
    // limit) is lost, and says why.
    Result<void> write(std::uint8_t value) override;
    void restFromSignalHandler(std::uint8_t restValue) noexcept override;
    std::optional<RegisterFile> file() const override { return file_; }
    // One lstat of the path.
    Result<void> stillAtItsPath() const override;

private:
    FileDescriptor fd_;
    std::filesystem::path path_;
    RegisterFile file_;
    std::uint8_t lastSeen_;    // what the last read found or the last write put
    std::string writeRefusal_; // why every write fails: empty, or opened for reading only
};

// The default register: $XDG_RUNTIME_DIR/strobelink-register where the
// session has a runtime directory that is this user's own (no other user can
// take a name there), else /dev/shm/strobelink-<uid>.
std::filesystem::path defaultSharedRegisterPath();
// The same, from a given runtime directory (XDG_RUNTIME_DIR; none if unset).
std::filesystem::path defaultSharedRegisterPath(std::optional<std::string_view> runtimeDirectory);

} // namespace strobelink::runtime
