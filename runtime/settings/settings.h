// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The environment a program and its tools are set up from, read in one place:
//   STROBELINK_UI     window | console (default: a window where a display is)
//   STROBELINK_PORT   a register file, or parport[:<name>][:input] (default: shared memory)
//   STROBELINK_DEBUG  1, true, yes or on (any case): say on standard error why
//                     start-up or a panel load failed; anything else is off
#pragma once

#include <string>
#include <string_view>

namespace strobelink::runtime {

struct Settings {
    std::string ui;   // empty when unset
    std::string port; // empty when unset
    bool debug = false;
};

Settings settingsFromEnvironment();

// An environment variable's value; empty when it is unset. The one place the
// runtime reads its environment.
std::string environmentVariable(const char *name);
// Whether it is set at all, empty or not.
bool environmentVariableSet(const char *name);

// Whether a value of STROBELINK_DEBUG turns debugging on.
bool debugRequested(std::string_view value);

} // namespace strobelink::runtime
