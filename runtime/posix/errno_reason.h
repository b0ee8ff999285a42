// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A failed system call on a path, as the reason a Result carries.
#pragma once

#include "runtime/result.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace strobelink::runtime {

// "<path>: <what the system says of error>".
inline Failure describeErrno(const std::filesystem::path &path, int error = errno) {
    return Failure {path.string() + ": " + std::strerror(error)};
}

} // namespace strobelink::runtime
