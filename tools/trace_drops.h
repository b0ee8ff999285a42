// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The trace's word for rows its reader did not take in time: the probe reads
// on whatever the reader does, and drops what no longer fits.
#pragma once

#include "tools/register_change.h"

#include <cstdint>
#include <string>

namespace strobelink::probe {

struct DroppedRows {
    ProbeTime from; // the first row dropped
    ProbeTime to;   // the first row taken again, or the end
    std::uint64_t rows = 0;
};

// "   8.133095  dropped 12 rows from 2.184052: the reader fell behind"
std::string formatDropped(const DroppedRows &dropped);
// "dropped  2.184052  8.133095  12": the first row dropped, the first taken
// again, how many rows were dropped.
std::string droppedRow(const DroppedRows &dropped);

} // namespace strobelink::probe
