// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Delay's clock: never early, whatever signals arrive meanwhile.
#include "runtime/clock/clock.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

using namespace std::chrono_literals;
using strobelink::runtime::MonotonicClock;

namespace {

// Empty handler: the signal is needed only to interrupt the sleep.
extern "C" void ignoreSignal(int) {}

TEST(MonotonicClock, SleepsTheWholePeriodThroughSignals) {
    struct sigaction interrupting {};
    interrupting.sa_handler = ignoreSignal; // no SA_RESTART: every signal interrupts the sleep
    sigemptyset(&interrupting.sa_mask);
    struct sigaction previous {};
    // The previous action is kept so that it can be restored once the test ends.
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);

    // The test thread is the one that sleeps, so the signals are aimed at it.
    const pthread_t sleeper = ::pthread_self();
    std::atomic<bool> done {false};
    // Sends SIGUSR1 about once a millisecond until done, so each period apart from the shortest is
    // interrupted many times over.
    std::thread pesterer {[&] {
        while (!done) {
            ::pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(1ms);
        }
    }};
    MonotonicClock clock;
    for (const auto period : std::initializer_list<std::chrono::microseconds> {
             200us, 1ms, 10ms, 30ms}) { // a poll's plain sleep, and precise ones
        const auto before = clock.now();
        clock.sleepFor(period);
        const auto slept = clock.now() - before;
        // Never early: every interruption must be followed by sleeping out the rest of the period.
        EXPECT_GE(slept, period);
        EXPECT_LT(slept, period + 200ms) << "wide margin: a busy machine may be late";
    }
    // Set before the join, or the pesterer would never leave its loop.
    done = true;
    pesterer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

// The virtual clock starts at zero and adds what it is told: 10ms slept plus 5us advanced gives
// 10005us.
TEST(VirtualClock, MovesOnlyWhenSleptOnOrAdvanced) {
    strobelink::testing::VirtualClock clock;
    EXPECT_EQ(clock.now(), 0ns);
    clock.sleepFor(10ms);
    clock.advance(5us);
    EXPECT_EQ(clock.now(), 10005us);
}

} // namespace
