// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tools/trace_drops.h"

#include <cstdio>

namespace strobelink::probe {

namespace {

// Splits microseconds into whole seconds and a six-digit fraction; the caller picks the padding.
// For example, 8133095 us gives "8.133095" with "%lld.%06lld" and "   8.133095" with
// "%4lld.%06lld".
std::string seconds(ProbeTime time, const char *format) {
    const long long count = time.count();
    char text[32];
    std::snprintf(text, sizeof text, format, count / 1'000'000, count % 1'000'000);
    return text;
}

} // namespace

// The padded time comes first, so the note lines up with the other text rows and sits at the time
// the trace resumed.
std::string formatDropped(const DroppedRows &dropped) {
    return seconds(dropped.to, "%4lld.%06lld") + "  dropped " + std::to_string(dropped.rows) + " rows from " +
           seconds(dropped.from, "%lld.%06lld") + ": the reader fell behind";
}

// Times unpadded here, matching the other tab-separated rows.
std::string droppedRow(const DroppedRows &dropped) {
    return "dropped\t" + seconds(dropped.from, "%lld.%06lld") + '\t' + seconds(dropped.to, "%lld.%06lld") + '\t' +
           std::to_string(dropped.rows);
}

} // namespace strobelink::probe
