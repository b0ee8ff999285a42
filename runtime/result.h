// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// How whatever opens or parses something says that it failed: a value, or
// the reason there is none, in words for the debug line or a message.
#pragma once

#include <tl/expected.hpp>

#include <string>

namespace strobelink {

template <typename T>
using Result = tl::expected<T, std::string>;

// return Failure{"why"}; from a function returning Result<T>.
using Failure = tl::unexpected<std::string>;

} // namespace strobelink
