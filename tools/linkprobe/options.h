// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// linkprobe's command line, read into what the run needs.
#pragma once

#include "tools/register_change.h"
#include "trace_listener.h"

#include <optional>
#include <string>
#include <variant>

namespace strobelink::probe {

// What linkprobe ends with besides 0.
constexpr int failureStatus = 1;
constexpr int usageStatus = 2;

struct Options {
    std::optional<ProbeTime> duration; // none: until SIGINT or SIGTERM
    std::string vcdPath;               // none: no dump; "-": streamed to standard output
    bool monotonicTimes = false;
    TraceFormat format = TraceFormat::text;
    bool stringRows = false; // tsv rows of lines named as linkprobe 1.1 named them
};

// The options, or the status to end with at once: 0 after --help or
// --version, usageStatus for a bad option (both said already).
std::variant<Options, int> parseOptions(int argc, char *argv[]);

} // namespace strobelink::probe
