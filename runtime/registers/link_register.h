// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The byte behind the parallel port's data register, whatever provides it:
// one backend a file beside this one.
#pragma once

#include "runtime/result.h"

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace strobelink::runtime {

// The file a register is kept in, where it is one.
struct RegisterFile {
    dev_t device;
    ino_t inode;
};

// A program that writes the link opens its register for writing; a watcher
// opens it for reading only and creates or fills nothing.
enum class RegisterAccess { readWrite, readOnly };

class LinkRegister {
public:
    virtual ~LinkRegister() = default;
    virtual std::uint8_t read() = 0;
    // A failure is a write lost; the register is as it was.
    virtual Result<void> write(std::uint8_t value) = 0;
    // Puts `restValue` on the lines from a signal handler, when the program
    // dies: only async-signal-safe system calls on what open() prepared,
    // nothing allocated and no lock waited for. Best effort: a register that
    // cannot be had at once is left as it is.
    virtual void restFromSignalHandler(std::uint8_t restValue) noexcept = 0;
    virtual std::optional<RegisterFile> file() const { return std::nullopt; }
    // Fails, saying how, once the register's name no longer leads to the
    // file opened (another was renamed over it, or it was removed): the
    // programs on the old file and those on the new no longer meet.
    virtual Result<void> stillAtItsPath() const { return {}; }
};

} // namespace strobelink::runtime
