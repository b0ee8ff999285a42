// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A failed system call, as the reason a Result carries: the one place errno
// becomes words.
#pragma once

#include "runtime/result.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace strobelink::runtime {

// What the system says of error, in words.
inline std::string errnoText(int error = errno) { return std::strerror(error); }

// "<what>: <what the system says of error>", where what is the path the
// call was on or, for a call on none, the words for what failed.
inline Failure describeErrno(const std::filesystem::path &what, int error = errno) {
    return Failure {what.string() + ": " + errnoText(error)};
}

} // namespace strobelink::runtime
