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

#include "runtime/posix/file_descriptor.h"
#include "runtime/result.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace strobelink::runtime {

class TeardownBound {
    struct Key {};

public:
    // Its watch running, or the reason there is none.
    static Result<std::unique_ptr<TeardownBound>> start(std::chrono::milliseconds bound,
                                                        std::chrono::milliseconds afterStop);
    TeardownBound(Key, std::chrono::milliseconds bound, std::chrono::milliseconds afterStop, FileDescriptor wake);
    ~TeardownBound(); // the watch is stopped and joined
    TeardownBound(const TeardownBound &) = delete;
    TeardownBound &operator=(const TeardownBound &) = delete;

    // From now on; a second arm() changes nothing.
    void arm(int status);

private:
    void wakeWatch() const;

    std::chrono::milliseconds bound_;
    std::chrono::milliseconds afterStop_;
    // An eventfd that has the watch look again: written by arm(), by the
    // watch's stop and by the stop signals' handler.
    FileDescriptor wake_;
    std::mutex mutex_;
    std::optional<std::pair<std::chrono::steady_clock::time_point, int>> armed_; // until when, and the status
    std::jthread watch_; // last: stopped before what it waits on goes
};

} // namespace strobelink::runtime
