// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// However a sender ends, the register is left at rest: sendLine asks the
// runtime for it, and the runtime writes it when it is torn down, from the
// crash path's signal handler, or as the bound on a window program's end
// cuts it short.
#include "link/link.h"
#include "link/protocol.h"
#include "runtime/core/teardown_bound.h"
#include "runtime/registers/port_map.h"
#include "tests/support/process.h"
#include "tests/support/virtual_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace link = strobelink::link;
namespace runtime = strobelink::runtime;
using strobelink::testing::VirtualRuntime;
using strobelink::testing::VirtualRuntimeOptions;
using namespace std::chrono_literals;

// The runtime sees nothing of link/: the two numbers the layers share are
// each said once a side, and held equal here.
static_assert(runtime::registerRestValue == link::restLevel,
              "a new simulated register starts at the link's rest level");
static_assert(runtime::lpt1DataAddress == link::linkRegisterAddress,
              "the link's register is the one the runtime maps to LPT1");

// The low phase of a line's first character: where a sender that ends inside
// its second line leaves the register.
constexpr std::uint8_t midLine = 0x48;

void sendALineThenStopInTheNext() {
    std::array<char, link::textBufferSize> text {'H', 'i'};
    link::sendLine(text);
    CVI_outp(link::linkRegisterAddress, midLine);
}

TEST(RestAtExit, TheRuntimeTornDownPutsTheRegisterBackAtRest) {
    VirtualRuntime runtime;
    sendALineThenStopInTheNext();
    runtime.stop();
    const std::vector<std::uint8_t> written = runtime.writtenValues();
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[written.size() - 2], midLine);
    EXPECT_EQ(written.back(), link::restLevel) << "the last write, at teardown";
}

// A sender mid-line in a runtime that handles signals ends as `end` makes
// it, in a process of its own, which must end as `ended` says; its
// register's signal-path write comes back through a pipe, and must be the
// rest level.
template <typename End, typename Ended>
void expectRestOnTheWayOut(End end, const Ended &ended) {
    std::array<int, 2> report {};
    ASSERT_EQ(::pipe(report.data()), 0);
    EXPECT_EXIT(
        {
            VirtualRuntimeOptions options;
            options.handleSignals = true;
            VirtualRuntime runtime {options};
            runtime.linkRegister().reportRestTo(report[1]);
            sendALineThenStopInTheNext();
            end();
        },
        ended, "");
    ::close(report[1]);
    std::uint8_t rest = 0;
    EXPECT_EQ(::read(report[0], &rest, 1), 1) << "nothing written on the way out";
    EXPECT_EQ(rest, link::restLevel);
    ::close(report[0]);
}

TEST(RestAtExit, AFatalSignalPutsTheRegisterBackAtRest) {
    // SIGUSR1 takes the crash path as SIGSEGV does, and dumps no core.
    expectRestOnTheWayOut([] { std::raise(SIGUSR1); }, ::testing::KilledBySignal(SIGUSR1));
}

// A window program's end waits on its display, which may never answer: the
// bound on the end ends the process in its stead, the event loop stuck for
// good, whether a stop signal came first or the end had begun.
struct StuckEnd {
    const char *name;
    bool stopSignal; // or else the end was armed, with `status`
    int status;      // what the process ends with
};

void PrintTo(const StuckEnd &end, std::ostream *out) { *out << end.name; }

std::set<long> threadIds() {
    std::set<long> ids;
    for (const auto &task : std::filesystem::directory_iterator {"/proc/self/task"})
        ids.insert(std::stol(task.path().filename().string()));
    return ids;
}

// Whether the thread is blocked in poll(): its system call, as the kernel
// shows it, is the first number in the file.
bool blockedInPoll(long threadId) {
    std::ifstream file {"/proc/self/task/" + std::to_string(threadId) + "/syscall"};
    long call = -1;
    file >> call;
#ifdef SYS_poll
    if (call == SYS_poll)
        return true;
#endif
    return call == SYS_ppoll;
}

class RestAtABoundedEnd : public ::testing::TestWithParam<StuckEnd> {};

TEST_P(RestAtABoundedEnd, EndsTheStuckProcessWithTheRegisterAtRest) {
    const StuckEnd &end = GetParam();
    expectRestOnTheWayOut(
        [&] {
            // A bound that never ends it dies of SIGALRM instead of hanging.
            ::alarm(20);
            const std::set<long> before = threadIds();
            auto bound = runtime::TeardownBound::start(50ms, 50ms);
            if (!bound)
                std::abort();
            // The bound's watch, asleep: what follows must wake it. (A
            // sanitizer may have started a thread of its own beside it.)
            std::set<long> started;
            std::ranges::set_difference(threadIds(), before, std::inserter(started, started.end()));
            if (!strobelink::testing::waitFor([&] { return std::ranges::any_of(started, blockedInPoll); }, 10s))
                std::abort();
            if (end.stopSignal)
                std::raise(SIGTERM);
            else
                (*bound)->arm(end.status);
            for (;;)
                ::pause();
        },
        ::testing::ExitedWithCode(end.status));
}

constexpr StuckEnd stuckEnds[] = {
    {"AfterAStopSignal", true, 0},
    {"AfterTheEndBegan", false, 7},
};
INSTANTIATE_TEST_SUITE_P(Cases, RestAtABoundedEnd, ::testing::ValuesIn(stuckEnds),
                         [](const auto &info) { return std::string {info.param.name}; });

} // namespace
