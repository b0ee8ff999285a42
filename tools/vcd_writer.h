// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Writes the register's changes as a Value Change Dump, for waveform viewers
// and sigrok's decoders: the strobe and the seven data lines as wires.
#pragma once

#include "tools/register_change.h"

#include <cstdint>
#include <optional>
#include <ostream>

namespace strobelink::probe {

// A file is read once it is whole; a stream is watched while it grows, by a
// viewer that shows the trace up to the last time step it has been given.
enum class VcdOutput { file, stream };

class VcdWriter {
public:
    // In a stream, quiet time is marked at least this often.
    static constexpr ProbeTime streamStep = std::chrono::milliseconds{10};

    // Writes the header; a stream's goes out at once.
    explicit VcdWriter(std::ostream &out, VcdOutput output = VcdOutput::file);

    // Feed every value the register takes, the one found at the start first:
    // that one sets every wire, the others the wires they move. Times must
    // not go backwards.
    // A stream's change goes out at once.
    void onChange(const RegisterChange &change);

    // The register was read at `time`. A stream's end then moves up to it, at
    // the first read after a change and every streamStep in quiet, so that a
    // viewer shows the newest value and time going on; a file's does not.
    void onRead(ProbeTime time);

    // Marks the end of the trace, so that viewers show its quiet tail.
    void finish(ProbeTime end);

private:
    void writeTime(ProbeTime time);
    void deliver();

    std::ostream &out_;
    VcdOutput output_;
    bool changeAtLastStep_ = false; // nothing has moved the end past it yet
    std::optional<std::uint8_t> value_;
    ProbeTime lastTime_{};
};

} // namespace strobelink::probe
