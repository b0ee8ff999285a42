// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tools/bounded_output.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace strobelink::probe {

namespace {

// How often a close that waits looks whether a stop has come meanwhile.
constexpr std::chrono::milliseconds stopLook {20};

} // namespace

BoundedOutput::State::~State() {
    if (wake >= 0)
        ::close(wake);
    if (fd >= 0)
        ::close(fd);
}

BoundedOutput::BoundedOutput(int fd, std::size_t capacity) : state_(std::make_shared<State>()) {
    // A copy of the descriptor of the thread's own: a thread abandoned in a
    // write must never write to whatever file the caller's number names
    // once the caller has closed it.
    state_->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (state_->fd < 0)
        state_->failure.store(errno);
    struct stat status {};
    // A pipe that polls writable has room for PIPE_BUF bytes at least: a
    // write no longer than that returns at once.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    state_->piece = regular ? std::size_t {1} << 16 : PIPE_BUF;
    state_->capacity = capacity;
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread {writeAll, state_};
}

BoundedOutput::~BoundedOutput() {
    if (!thread_.joinable())
        return;
    const std::atomic<bool> stopNow {true};
    close(stopNow, std::chrono::milliseconds {0});
}

bool BoundedOutput::offer(std::string_view text) {
    // A reader that has gone takes nothing more; the caller hears of it
    // through failed(), not as text that did not fit.
    if (failed())
        return true;
    {
        const std::lock_guard lock {state_->mutex};
        if (state_->queued.size() + state_->inFlight + text.size() > state_->capacity)
            return false;
        state_->queued.append(text);
    }
    state_->changed.notify_all();
    return true;
}

bool BoundedOutput::readerGone() const { return failure() == EPIPE; }

BoundedOutput::Ending BoundedOutput::close(const std::atomic<bool> &stop, std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock {state_->mutex};
    state_->closing = true;
    state_->changed.notify_all();
    std::optional<Clock::time_point> giveUp;
    Ending ending = Ending::written;
    while (!state_->queued.empty() || state_->inFlight > 0) {
        if (failed()) {
            ending = Ending::failed;
            break;
        }
        if (!giveUp && stop.load())
            giveUp = Clock::now() + patience;
        if (giveUp && Clock::now() >= *giveUp) {
            ending = Ending::abandoned;
            abandoned_ = state_->queued.size() + state_->inFlight;
            state_->abandoned = true;
            state_->changed.notify_all();
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t woken = ::write(state_->wake, &one, sizeof one);
            break;
        }
        state_->changed.wait_for(lock, stopLook);
    }
    if (ending == Ending::written && failed())
        ending = Ending::failed;
    lock.unlock();
    // A thread stuck in a write to a reader that never reads again (a
    // terminal stopped by Ctrl+S) is left to end with the process.
    if (ending == Ending::abandoned)
        thread_.detach();
    else
        thread_.join();
    return ending;
}

void BoundedOutput::writeAll(std::shared_ptr<State> state) {
    std::string taken;
    for (;;) {
        {
            std::unique_lock lock {state->mutex};
            state->inFlight = 0;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return !state->queued.empty() || state->closing || state->abandoned; });
            if (state->abandoned || state->queued.empty())
                return;
            taken.clear();
            taken.swap(state->queued);
            state->inFlight = taken.size();
        }
        std::string_view left = taken;
        while (!left.empty()) {
            std::array<pollfd, 2> watched {{{state->fd, POLLOUT, 0}, {state->wake, POLLIN, 0}}};
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
                state->failure.store(errno);
                break;
            }
            if ((watched[1].revents & POLLIN) != 0)
                return; // abandoned
            if (watched[0].revents == 0)
                continue;
            const ssize_t written = ::write(state->fd, left.data(), std::min(left.size(), state->piece));
            if (written < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                state->failure.store(errno);
                break;
            }
            left.remove_prefix(static_cast<std::size_t>(written));
        }
        if (state->failure.load() != 0) {
            const std::lock_guard lock {state->mutex};
            state->inFlight = 0;
            state->queued.clear();
            state->changed.notify_all();
            return;
        }
    }
}

} // namespace strobelink::probe
