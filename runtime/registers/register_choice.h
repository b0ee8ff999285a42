// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Which backend provides the link register, from the port setting
// (STROBELINK_PORT): a file, a parallel port, or by default this user's own
// shared-memory register.
#pragma once

#include "runtime/registers/link_register.h"
#include "runtime/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace strobelink::runtime {

// A watcher opens the register for reading only: a file is then neither
// created nor filled.
Result<std::unique_ptr<LinkRegister>> openRegister(std::string_view portSetting,
                                                   RegisterAccess access = RegisterAccess::readWrite);

// The register the setting names, in words: "/run/user/1000/strobelink-register", "parport".
std::string describeRegister(std::string_view portSetting);

} // namespace strobelink::runtime
