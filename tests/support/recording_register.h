// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// An in-memory register for tests: it records every write with the virtual
// time it was made at, and can replay a scripted waveform to readers.
#pragma once

#include "runtime/registers/link_register.h"
#include "tests/support/virtual_clock.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace strobelink::testing {

using runtime::Duration;

struct RecordedWrite {
    Duration at;
    std::uint8_t value;
    bool operator==(const RecordedWrite &) const = default;
};

class RecordingRegister final : public runtime::LinkRegister {
public:
    // What the register holds at a given virtual time, for a scripted peer.
    using Waveform = std::function<std::uint8_t(Duration)>;

    // Each read costs `readCost` of virtual time, as a real port read does,
    // so that a reader polling in a loop sees time go by.
    RecordingRegister(VirtualClock &clock, std::uint8_t initial, Duration readCost = std::chrono::microseconds {1});

    void play(Waveform waveform) { waveform_ = std::move(waveform); }
    const std::vector<RecordedWrite> &writes() const { return writes_; }
    std::size_t reads() const { return reads_; }

    std::uint8_t read() override;
    Result<void> write(std::uint8_t value) override;
    // Not recorded: nothing is allocated in a signal handler. Also written
    // to the file descriptor given to reportRestTo, if any: a pipe, say,
    // through which a test sees it once the process the handler ran in has
    // died.
    void restFromSignalHandler(std::uint8_t restValue) noexcept override;
    void reportRestTo(int fd) { restReport_ = fd; }
    // From now on every write fails for `why` (nullopt: succeeds again), as
    // under a file size limit; a failed write is not recorded.
    void failWrites(std::optional<std::string> why) { writeFailure_ = std::move(why); }
    // From now on the register's path leads elsewhere, for `why`.
    void moveAway(std::string why) { movedAway_ = std::move(why); }
    Result<void> stillAtItsPath() const override;

private:
    VirtualClock &clock_;
    std::uint8_t value_;
    Duration readCost_;
    Waveform waveform_;
    std::vector<RecordedWrite> writes_;
    std::size_t reads_ = 0;
    int restReport_ = -1;
    std::optional<std::string> writeFailure_;
    std::optional<std::string> movedAway_;
};

} // namespace strobelink::testing
