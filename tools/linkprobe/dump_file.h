// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The file linkprobe writes its dump to, and what it must never write.
#pragma once

#include "runtime/posix/file_descriptor.h"
#include "runtime/registers/link_register.h"
#include "runtime/result.h"

#include <optional>
#include <string>

namespace strobelink::probe {

// Opens the dump for writing, refusing what it must not write (see the
// source); nothing here waits.
Result<runtime::FileDescriptor> openDump(const std::string &path, std::optional<runtime::RegisterFile> watched);

// Whether `fd` is the register being watched.
bool isRegister(int fd, std::optional<runtime::RegisterFile> watched);

} // namespace strobelink::probe
