// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Output that never keeps the probe waiting: text is queued, up to a bound,
// and a thread of its own writes it to the file descriptor as fast as the
// reader takes it. A reader that stalls costs room in the queue, not reads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace strobelink::probe {

// Where text goes; it takes all of a piece or none of it.
class TextSink {
public:
    virtual ~TextSink() = default;
    // False, and nothing taken, when the piece does not fit.
    virtual bool offer(std::string_view text) = 0;
};

class BoundedOutput final : public TextSink {
public:
    // `fd` stays the caller's (standard output, or a file), which may close
    // it once this is closed or destroyed.
    BoundedOutput(int fd, std::size_t capacity);
    ~BoundedOutput() override;
    BoundedOutput(const BoundedOutput &) = delete;
    BoundedOutput &operator=(const BoundedOutput &) = delete;

    bool offer(std::string_view text) override;

    // A write failed: the reader has gone (EPIPE), or another error.
    bool failed() const { return state_->failure.load() != 0; }
    bool readerGone() const;
    int failure() const { return state_->failure.load(); } // the errno

    enum class Ending { written, failed, abandoned };
    // Waits until everything queued is written or a write fails; once `stop`
    // is set, for at most `patience` more, and then abandons what is left
    // (its size in `abandonedBytes`). Nothing may be offered after.
    Ending close(const std::atomic<bool> &stop, std::chrono::milliseconds patience);
    std::size_t abandonedBytes() const { return abandoned_; }

private:
    // Shared with the writing thread, which an abandoned close leaves
    // behind in a write that may never return.
    struct State {
        int fd = -1;           // the caller's, duplicated
        int wake = -1;         // an eventfd that ends a wait for the reader
        std::size_t piece = 0; // the most one write takes
        std::size_t capacity = 0;
        std::mutex mutex;
        std::condition_variable changed;
        std::string queued;       // not yet taken by the thread
        std::size_t inFlight = 0; // taken, not yet written
        bool closing = false;
        bool abandoned = false;
        std::atomic<int> failure {0};
        ~State();
    };
    static void writeAll(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
    std::size_t abandoned_ = 0;
};

} // namespace strobelink::probe
