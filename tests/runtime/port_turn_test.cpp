// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A real port's turns, with the claim itself played by a script: when a turn
// waits, how long, and that our lock is free before a failed claim is undone;
// and the deadline that bounds a claim, which leaves its signal to the user
// outside a claim.
#include "runtime/registers/parport/claim_deadline.h"
#include "runtime/registers/parport/port_lock.h"
#include "runtime/registers/parport/port_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>

using namespace strobelink;
using namespace strobelink::runtime;
using namespace std::chrono_literals;

namespace {

// Fails the first `failures` claims (all, unless told) with `error`, or
// succeeds when it is 0; notes whether our lock was free when a failed claim
// was withdrawn.
class ScriptedAccess final : public PortTurn::Access {
public:
    ScriptedAccess(int error, std::filesystem::path lockPath, int failures = std::numeric_limits<int>::max())
        : error_(error), failures_(failures), lockPath_(std::move(lockPath)) {}

    bool claim() override {
        ++claims;
        const bool fails = error_ != 0 && claims <= failures_;
        errno = fails ? error_ : 0;
        return !fails;
    }
    Result<void> withdraw() override {
        ++withdrawals;
        auto other = PortLock::open(lockPath_);
        lockFreeOnWithdraw = other && other->tryLock();
        if (other)
            other->unlock();
        return {};
    }

    int claims = 0;
    int withdrawals = 0;
    bool lockFreeOnWithdraw = false;

private:
    int error_;
    int failures_;
    std::filesystem::path lockPath_;
};

class PortTurnTest : public ::testing::Test {
protected:
    void SetUp() override {
        lockPath_ = std::filesystem::temp_directory_path() /
                    ("port-turn-test-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".lock");
        // The port's device, played by a file of the test's own.
        ::close(::open(lockPath_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
        auto turn = PortTurn::open(lockPath_);
        ASSERT_TRUE(turn) << turn.error();
        turn_.emplace(std::move(*turn));
        turn_->watch("parport-test", "port parport-test");
    }
    void TearDown() override { std::filesystem::remove(lockPath_); }

    bool lockIsFree() const {
        auto other = PortLock::open(lockPath_);
        const bool free = other && other->tryLock();
        if (free)
            other->unlock();
        return free;
    }

    std::filesystem::path lockPath_;
    std::optional<PortTurn> turn_;
};

TEST_F(PortTurnTest, AClaimedTurnHoldsOurLockUntilItEnds) {
    ScriptedAccess access {0, lockPath_};
    const auto taken = turn_->take(0ns, access);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(access.claims, 1);
    EXPECT_FALSE(lockIsFree());
    turn_->end();
    EXPECT_TRUE(lockIsFree());
}

// A claim the kernel refused is withdrawn, and only after our lock is free:
// what the refusal was decides whether the turn tries again.
TEST_F(PortTurnTest, ARefusedClaimIsWithdrawnOutsideOurLock) {
    struct Case {
        int error;
        std::string message;
        bool triesAgain;
    };
    const Case cases[] = {
        {EIO, "cannot claim port parport-test", false},
        {EINTR, "port parport-test is held by another program", true},
    };
    for (const auto &c : cases) {
        ScriptedAccess access {c.error, lockPath_};
        const auto start = std::chrono::steady_clock::now();
        const auto taken = turn_->take(0ns, access);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(taken) << c.message;
        EXPECT_NE(taken.error().find(c.message), std::string::npos) << taken.error();
        EXPECT_EQ(access.withdrawals, access.claims) << c.message;
        EXPECT_TRUE(access.lockFreeOnWithdraw) << c.message;
        EXPECT_TRUE(lockIsFree()) << c.message;
        if (c.triesAgain) {
            // An interrupted claim is tried again until a running claim's bound
            // (once only, if a busy machine held the first past it).
            EXPECT_GE(access.claims, 1);
            EXPECT_GE(took, parportRunningClaimTimeout);
            EXPECT_LT(took, parportRunningClaimTimeout + 2s);
        } else {
            EXPECT_EQ(access.claims, 1);
        }
    }
}

// A claim interrupted once is tried again, and the turn is taken.
TEST_F(PortTurnTest, AnInterruptedClaimIsTriedAgain) {
    ScriptedAccess access {EINTR, lockPath_, 1};
    const auto taken = turn_->take(0ns, access);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(access.claims, 2);
    EXPECT_EQ(access.withdrawals, 1);
    EXPECT_TRUE(access.lockFreeOnWithdraw);
    turn_->end();
}

// Another of our programs holding the lock keeps a start waiting its
// patience, bounded by the timer, with the port never claimed; the
// failure names the holder.
TEST_F(PortTurnTest, AHeldLockKeepsATurnWaitingItsPatience) {
    auto other = PortLock::open(lockPath_);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->tryLock());
    ScriptedAccess access {0, lockPath_};
    const auto start = std::chrono::steady_clock::now();
    const auto taken = turn_->take(200ms, access);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find("held by another program"), std::string::npos) << taken.error();
    EXPECT_NE(taken.error().find("pid " + std::to_string(::getpid()) + " ("), std::string::npos) << taken.error();
    EXPECT_NE(taken.error().find("holds its lock, " + lockPath_.string()), std::string::npos) << taken.error();
    EXPECT_EQ(access.claims, 0);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 200ms + 2s);
    EXPECT_FALSE(turn_->takeAtOnce()) << "the crash path never waits for the lock";
    other->unlock();
    EXPECT_TRUE(turn_->takeAtOnce());
    turn_->end();
}

// Counts the deadline's signal where the user's handler would take it.
std::atomic<int> userHandlerCalls {0};
extern "C" void countUserSignal(int) { userHandlerCalls.fetch_add(1); }

class ClaimDeadlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        userHandlerCalls = 0;
        struct sigaction counting {};
        counting.sa_handler = countUserSignal;
        sigemptyset(&counting.sa_mask);
        ASSERT_EQ(::sigaction(ClaimDeadline::signalNumber(), &counting, &before_), 0);
    }
    void TearDown() override { ::sigaction(ClaimDeadline::signalNumber(), &before_, nullptr); }

    static bool userHandlerInPlace() {
        struct sigaction now {};
        ::sigaction(ClaimDeadline::signalNumber(), nullptr, &now);
        return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == countUserSignal;
    }

    struct sigaction before_ {};
};

// An armed deadline ends a call that would wait for ever, and its own
// signal never reaches the user's handler; so does one that has passed
// before the call begins to wait (the thread held off between the two):
// the signal comes again.
TEST_F(ClaimDeadlineTest, EndsABlockedCallAndLeavesTheSignalToTheUser) {
    struct Case {
        const char *name;
        std::chrono::nanoseconds timeout;
    };
    const Case cases[] = {{"while the call waits", 20ms}, {"spent on the way out of arm(), before the call", 0ns}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto deadline = ClaimDeadline::create();
        ASSERT_TRUE(deadline) << deadline.error();
        EXPECT_TRUE(userHandlerInPlace()) << "creating a deadline installs nothing";
        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        char byte = 0;
        deadline->arm(c.timeout);
        const ssize_t got = ::read(pipeEnds[0], &byte, 1); // nothing is ever written
        const int error = errno;
        deadline->disarm();
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        EXPECT_EQ(got, -1);
        EXPECT_EQ(error, EINTR);
        EXPECT_TRUE(userHandlerInPlace());
        EXPECT_EQ(userHandlerCalls.load(), 0);
    }
}

// The user's own copy of the signal during a claim is not swallowed: it
// reaches the user's action once the claim is over.
TEST_F(ClaimDeadlineTest, PassesOnTheUsersSignalSentDuringAClaim) {
    auto deadline = ClaimDeadline::create();
    ASSERT_TRUE(deadline) << deadline.error();
    deadline->arm(10s);
    EXPECT_FALSE(userHandlerInPlace());
    ASSERT_EQ(::raise(ClaimDeadline::signalNumber()), 0);
    EXPECT_EQ(userHandlerCalls.load(), 0) << "held while the claim runs";
    deadline->disarm();
    EXPECT_TRUE(userHandlerInPlace());
    EXPECT_EQ(userHandlerCalls.load(), 1);
}

} // namespace
