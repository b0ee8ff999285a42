// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tools/register_poller.h"

#include "runtime/clock/clock.h"

namespace strobelink::probe {

namespace {

// One read, then a short sleep: on a 2-core VM with the shared-memory
// register this reads about every 130 us, far finer than a 10 ms hold, for
// about 15% of a core, leaving the programs under test the machine. (Bursts
// of 1024 reads between 20 us pauses read every 40 us but took 55%.)
constexpr std::chrono::microseconds pauseBetweenReads {100};
constexpr std::chrono::milliseconds notableGap {1};

} // namespace

PollStatistics pollRegister(runtime::LinkRegister &linkRegister, std::optional<ProbeTime> duration,
                            const std::atomic<bool> &stopRequested, PollListener &listener) {
    runtime::MonotonicClock clock;
    PollStatistics statistics;
    const runtime::Duration start = clock.now();
    std::uint8_t value = linkRegister.read();
    runtime::Duration lastRead = clock.now();
    statistics.reads = 1;
    const auto sinceStart = [start](runtime::Duration time) {
        return std::chrono::duration_cast<ProbeTime>(time - start);
    };
    listener.onChange({ProbeTime {0}, value});
    listener.onRead({runtime::Duration::zero(), lastRead - start, value});
    runtime::Duration pathLookedAt = lastRead;
    bool moveSaid = false;

    while (!stopRequested.load(std::memory_order_relaxed)) {
        const runtime::Duration before = clock.now();
        const std::uint8_t seen = linkRegister.read();
        const runtime::Duration readTime = clock.now();
        const auto gap = readTime - lastRead;
        if (gap > statistics.longestGap)
            statistics.longestGap = gap;
        if (gap > notableGap)
            ++statistics.gapsOverOneMillisecond;
        lastRead = readTime;
        ++statistics.reads;
        if (seen != value) {
            value = seen;
            listener.onChange({sinceStart(readTime), value});
        }
        listener.onRead({before - start, readTime - start, seen});
        if (!moveSaid && readTime - pathLookedAt >= registerPathLookInterval) {
            pathLookedAt = readTime;
            if (auto there = linkRegister.stillAtItsPath(); !there) {
                moveSaid = true;
                listener.onRegisterMoved(there.error());
            }
        }
        if (duration && sinceStart(lastRead) >= *duration)
            break;
        clock.sleepFor(pauseBetweenReads);
    }
    statistics.end = sinceStart(lastRead);
    return statistics;
}

} // namespace strobelink::probe
