// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
//
// Words for what lies at a path the programs open and do not own, for the
// reasons they give when they refuse it.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

namespace strobelink::runtime {

// "user alice (uid 1000)", or "user uid 1234" for a user the system cannot name.
std::string userNamed(uid_t uid);

// "a directory", "a FIFO", ...; "a regular file".
std::string kindOf(mode_t mode);

// "0666"
std::string octalMode(mode_t mode);

// The name of the kernel's interface file system a file lies on ("proc",
// "sysfs", "cgroup2", ...), whose files are the kernel's settings and state,
// not storage: writing one changes the system. Empty for any other.
std::string kernelInterfaceNamed(const struct statfs &filesystem);

} // namespace strobelink::runtime
