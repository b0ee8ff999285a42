// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The probe's output queue against a pipe whose reader stalls, comes back,
// or goes away.
#include "tools/bounded_output.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace strobelink::probe;

namespace {

constexpr std::size_t pipeSize = 4096;

// A pipe of 4 KiB, filled: nothing more goes in until the test reads.
class FullPipe {
public:
    FullPipe() {
        EXPECT_EQ(::pipe2(ends_.data(), O_CLOEXEC), 0);
        EXPECT_EQ(::fcntl(ends_[1], F_SETPIPE_SZ, static_cast<int>(pipeSize)), static_cast<int>(pipeSize));
        const int flags = ::fcntl(ends_[1], F_GETFL);
        ::fcntl(ends_[1], F_SETFL, flags | O_NONBLOCK);
        const std::string fill(pipeSize, 'f');
        EXPECT_EQ(::write(ends_[1], fill.data(), fill.size()), static_cast<ssize_t>(pipeSize));
        ::fcntl(ends_[1], F_SETFL, flags);
    }
    ~FullPipe() {
        for (const int end : ends_) {
            if (end >= 0)
                ::close(end);
        }
    }
    int writer() const { return ends_[1]; }
    void closeReader() { ::close(std::exchange(ends_[0], -1)); }
    // Blocks until `size` bytes have come.
    std::string read(std::size_t size) const {
        std::string text(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(ends_[0], text.data() + got, size - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        return text;
    }

private:
    std::array<int, 2> ends_ {-1, -1};
};

const std::atomic<bool> noStop {false};
const std::atomic<bool> stopped {true};

// The queue takes text while the reader stalls, up to its bound and no
// further, and all it took reaches the reader once it reads, in order.
TEST(BoundedOutput, QueuesUpToItsBoundWhileTheReaderStalls) {
    FullPipe pipe;
    BoundedOutput output {pipe.writer(), 1000};
    EXPECT_TRUE(output.offer(std::string(600, 'a')));
    EXPECT_FALSE(output.offer(std::string(401, 'b')));
    EXPECT_TRUE(output.offer(std::string(400, 'c')));
    EXPECT_FALSE(output.offer("d"));
    EXPECT_EQ(pipe.read(pipeSize), std::string(pipeSize, 'f'));
    EXPECT_EQ(pipe.read(1000), std::string(600, 'a') + std::string(400, 'c'));
    // Room comes back once the thread has written what the reader took, as
    // the probe finds at one of its next reads.
    while (!output.offer("after\n"))
        std::this_thread::yield();
    EXPECT_EQ(output.close(noStop, 0ms), BoundedOutput::Ending::written);
    EXPECT_EQ(pipe.read(6), "after\n");
}

// A stop gives a reader that never reads its patience, then leaves the rest.
TEST(BoundedOutput, AStopAbandonsWhatAStalledReaderHasNotTaken) {
    FullPipe pipe;
    BoundedOutput output {pipe.writer(), 1000};
    EXPECT_TRUE(output.offer(std::string(100, 'a')));
    EXPECT_EQ(output.close(stopped, 0ms), BoundedOutput::Ending::abandoned);
    EXPECT_EQ(output.abandonedBytes(), 100u);
    EXPECT_FALSE(output.failed());
}

TEST(BoundedOutput, AReaderThatHasGoneIsAFailedWrite) {
    ::signal(SIGPIPE, SIG_IGN);
    FullPipe pipe;
    pipe.closeReader();
    BoundedOutput output {pipe.writer(), 1000};
    EXPECT_TRUE(output.offer("lost\n"));
    EXPECT_EQ(output.close(noStop, 0ms), BoundedOutput::Ending::failed);
    EXPECT_TRUE(output.readerGone());
}

} // namespace
