// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Watches a register file from a thread of the test, independently of the
// programs, and keeps every change with the time it was seen.
#pragma once

#include "runtime/registers/shared/shared_register.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace strobelink::testing {

// The write behind a change came after `notBefore`, the start of the read
// that still found the value before it, and before `at`, the end of the read
// that saw it.
struct ObservedChange {
    std::chrono::steady_clock::time_point at;
    std::chrono::steady_clock::time_point notBefore;
    std::uint8_t value;
};

class RegisterObserver {
public:
    explicit RegisterObserver(const std::filesystem::path &path);
    ~RegisterObserver();
    RegisterObserver(const RegisterObserver &) = delete;
    RegisterObserver &operator=(const RegisterObserver &) = delete;

    std::vector<ObservedChange> changes() const;
    std::vector<std::uint8_t> values() const;
    // Whether the observer read at least once every hold: only then can it
    // not have missed a write. A busy machine can hold its thread off longer.
    bool sawEveryWrite() const;
    // The longest the observer may have gone without reading: each change
    // it saw is stamped up to this late.
    std::chrono::steady_clock::duration longestGap() const;
    // Polls until the observer has seen `count` changes: a writer has begun.
    bool waitForChanges(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    std::unique_ptr<runtime::SharedRegister> register_;
    mutable std::mutex mutex_;
    std::vector<ObservedChange> changes_;
    std::chrono::steady_clock::duration longestGap_ {};
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// A register of the test's own at `path`, made at rest if missing, to write
// as a sender would.
std::unique_ptr<runtime::SharedRegister> openRegister(const std::filesystem::path &path);

// The register's value now, read once: after its writers have ended, what
// they left on it, which no observer that may have been held off can vouch for.
std::uint8_t registerValue(const std::filesystem::path &path);

} // namespace strobelink::testing
