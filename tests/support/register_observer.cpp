// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tests/support/register_observer.h"

#include "tests/support/process.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace strobelink::testing {

RegisterObserver::RegisterObserver(const std::filesystem::path &path) {
    auto opened = runtime::SharedRegister::open(path, 0x80);
    if (!opened)
        throw std::runtime_error {opened.error()};
    register_ = std::move(*opened);
    // The first read here, before the constructor returns: no write the
    // test makes after it can come before the observer's first look.
    std::uint8_t last = register_->read();
    auto lastReadBegan = std::chrono::steady_clock::now();
    thread_ = std::thread {[this, last, lastReadBegan]() mutable {
        while (!stop_.load(std::memory_order_relaxed)) {
            // Far finer than a 10 ms hold, without taking a whole core.
            std::this_thread::sleep_for(std::chrono::microseconds {50});
            const auto began = std::chrono::steady_clock::now();
            const std::uint8_t now = register_->read();
            const auto readAt = std::chrono::steady_clock::now();
            const std::lock_guard lock {mutex_};
            // The widest the gap can have been: from the start of the read
            // before to the end of this one.
            longestGap_ = std::max(longestGap_, readAt - lastReadBegan);
            const auto previousBegan = std::exchange(lastReadBegan, began);
            if (now != last) {
                changes_.push_back({readAt, previousBegan, now});
                last = now;
            }
        }
    }};
}

RegisterObserver::~RegisterObserver() {
    stop_ = true;
    thread_.join();
}

std::vector<ObservedChange> RegisterObserver::changes() const {
    const std::lock_guard lock {mutex_};
    return changes_;
}

std::chrono::steady_clock::duration RegisterObserver::longestGap() const {
    const std::lock_guard lock {mutex_};
    return longestGap_;
}

bool RegisterObserver::sawEveryWrite() const { return longestGap() < std::chrono::milliseconds {10}; }

bool RegisterObserver::waitForChanges(std::size_t count, std::chrono::milliseconds timeout) const {
    return waitFor([&] { return changes().size() >= count; }, timeout);
}

std::vector<std::uint8_t> RegisterObserver::values() const {
    std::vector<std::uint8_t> values;
    for (const auto &change : changes())
        values.push_back(change.value);
    return values;
}

std::unique_ptr<runtime::SharedRegister> openRegister(const std::filesystem::path &path) {
    auto opened = runtime::SharedRegister::open(path, 0x80);
    if (!opened)
        throw std::runtime_error {opened.error()};
    return std::move(*opened);
}

std::uint8_t registerValue(const std::filesystem::path &path) {
    auto opened = runtime::SharedRegister::open(path, 0x80, runtime::RegisterAccess::readOnly);
    if (!opened)
        throw std::runtime_error {opened.error()};
    return (*opened)->read();
}

} // namespace strobelink::testing
