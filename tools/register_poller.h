// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Reads the link register every ~0.1 ms and reports each new value with the
// time it was first seen.
#pragma once

#include "link/line_decoder.h"
#include "runtime/registers/link_register.h"
#include "tools/register_change.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace strobelink::probe {

class PollListener {
public:
    virtual ~PollListener() = default;
    // First with the value found at the start, at time 0.
    virtual void onChange(const RegisterChange &change) = 0;
    // Every read, after onChange for one that saw a change; times since the start.
    virtual void onRead(const link::RegisterRead &read) = 0;
    // The register's path no longer leads to the file being read (another
    // was renamed over it, or it was removed); said once, the reads go on.
    virtual void onRegisterMoved(const std::string &why) = 0;
};

struct PollStatistics {
    ProbeTime end {}; // when the last read was taken
    std::uint64_t reads = 0;
    // A change is stamped with the time of the read that saw it, so the
    // longest time between two reads is the trace's worst timing error.
    std::chrono::nanoseconds longestGap {};
    std::uint64_t gapsOverOneMillisecond = 0;
};

// Looks at the register's path this often.
inline constexpr std::chrono::seconds registerPathLookInterval {1};

// Polls until `duration` has passed, if given, or `stopRequested` is set.
PollStatistics pollRegister(runtime::LinkRegister &linkRegister, std::optional<ProbeTime> duration,
                            const std::atomic<bool> &stopRequested, PollListener &listener);

} // namespace strobelink::probe
