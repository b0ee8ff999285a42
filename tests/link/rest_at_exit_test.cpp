// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// However a sender ends, the register is left at rest: sendLine asks the
// runtime for it, and the runtime writes it when it is torn down, or from the
// crash path's signal handler.
#include "link/link.h"
#include "link/protocol.h"
#include "runtime/registers/port_map.h"
#include "tests/support/virtual_runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <unistd.h>

namespace {

namespace link = strobelink::link;
namespace runtime = strobelink::runtime;
using strobelink::testing::VirtualRuntime;
using strobelink::testing::VirtualRuntimeOptions;

static_assert(runtime::registerRestValue == link::restLevel,
              "a new simulated register starts at the link's rest level");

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

TEST(RestAtExit, AFatalSignalPutsTheRegisterBackAtRest) {
    std::array<int, 2> report {};
    ASSERT_EQ(::pipe(report.data()), 0);
    // The sender dies in a process of its own; its register's signal-path
    // write comes back through the pipe. SIGUSR1 takes the crash path as
    // SIGSEGV does, and dumps no core.
    EXPECT_EXIT(
        {
            VirtualRuntimeOptions options;
            options.handleSignals = true;
            VirtualRuntime runtime {options};
            runtime.linkRegister().reportRestTo(report[1]);
            sendALineThenStopInTheNext();
            std::raise(SIGUSR1);
        },
        ::testing::KilledBySignal(SIGUSR1), "");
    ::close(report[1]);
    std::uint8_t rest = 0;
    EXPECT_EQ(::read(report[0], &rest, 1), 1) << "nothing written on the way out";
    EXPECT_EQ(rest, link::restLevel);
    ::close(report[0]);
}

} // namespace
