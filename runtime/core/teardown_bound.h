// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Bounds a program's end: once armed, the process ends with the given status
// after `bound` unless the bound is destroyed first. Closing a window on a
// display that no longer answers (a frozen X server, a dead ssh -X link)
// waits on that display for ever; a stop must not. The register goes to rest
// first, as on any other end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace strobelink::runtime {

class TeardownBound {
public:
    explicit TeardownBound(std::chrono::milliseconds bound) : bound_(bound) {}
    ~TeardownBound() = default; // the watch is stopped and joined
    TeardownBound(const TeardownBound &) = delete;
    TeardownBound &operator=(const TeardownBound &) = delete;

    // From now on; a second arm() changes nothing.
    void arm(int status);

private:
    std::chrono::milliseconds bound_;
    std::mutex mutex_;
    std::condition_variable_any ended_;
    std::jthread watch_; // last: stopped before what it waits on goes
};

} // namespace strobelink::runtime
