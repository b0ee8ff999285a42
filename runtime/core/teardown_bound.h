// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Bounds a program's end: once armed, the process ends with the given status
// after `bound` unless the bound is destroyed first; and once a stop signal
// has come, with status 0 after `afterStop`, however busy the event loop is
// (waiting on the display itself, say). Closing a window on a display that no
// longer answers (a frozen X server, a dead ssh -X link) waits on that
// display for ever; a stop must not. The register goes to rest first, as on
// any other end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace strobelink::runtime {

class TeardownBound {
public:
    TeardownBound(std::chrono::milliseconds bound, std::chrono::milliseconds afterStop);
    ~TeardownBound() = default; // the watch is stopped and joined
    TeardownBound(const TeardownBound &) = delete;
    TeardownBound &operator=(const TeardownBound &) = delete;

    // From now on; a second arm() changes nothing.
    void arm(int status);

private:
    std::chrono::milliseconds bound_;
    std::chrono::milliseconds afterStop_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<std::pair<std::chrono::steady_clock::time_point, int>> armed_; // until when, and the status
    std::jthread watch_; // last: stopped before what it waits on goes
};

} // namespace strobelink::runtime
