// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The byte behind the parallel port's data register, whatever provides it:
// one backend a file beside this one.
#pragma once

#include "runtime/result.h"

#include <cstdint>

namespace strobelink::runtime {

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
};

} // namespace strobelink::runtime
