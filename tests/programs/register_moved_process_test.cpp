// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
//
// A register renamed over, or removed, under a program that reads it: the
// program says so once on standard error and goes on reading the file it
// opened, where a sender that opened it before still writes.
#include "tests/support/process.h"
#include "tests/support/register_observer.h"
#include "tests/support/virtual_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <thread>
#include <tuple>

using namespace std::chrono_literals;
using namespace strobelink::testing;

namespace {

struct Reader {
    const char *program;
    std::vector<std::string> arguments;
    const char *showsTheLine; // how its standard output shows the line "H", remarked on or not
};

const Reader readers[] = {
    {"Harkel", {}, "H\n"},
    {"linkprobe", {"--duration", "120"}, "line \"H\""},
};

struct Move {
    const char *name;
    bool replace; // else removed
    const char *said;
};

void PrintTo(const Reader &r, std::ostream *out) { *out << r.program; }
void PrintTo(const Move &m, std::ostream *out) { *out << m.name; }

const Move moves[] = {{"RenamedOver", true, "was replaced by another file"}, {"Removed", false, "was removed"}};

class RegisterMoved : public ::testing::TestWithParam<std::tuple<Reader, Move>> {};

TEST_P(RegisterMoved, UnderAReaderIsSaidOnceAndTheOpenedFileStillRead) {
    const Reader &reader = std::get<0>(GetParam());
    const Move &move = std::get<1>(GetParam());
    ScratchDirectory scratch;
    auto old = openRegister(scratch / "reg");
    ProcessOptions options = consoleProgram(scratch / "reg", Input::null);
    options.arguments = reader.arguments;
    Process process {binaryDirectory() / reader.program, options};
    ASSERT_TRUE(process.waitUntilCatching(SIGTERM, 20s));
    // It catches signals before it opens its register: the file must be the
    // one it has open before it is swapped.
    ASSERT_TRUE(waitForReads(scratch / "reg", 2, 20s)) << process.errors();
    if (move.replace) {
        auto replacement = openRegister(scratch / "new");
        std::filesystem::rename(scratch / "new", scratch / "reg");
    } else {
        std::filesystem::remove(scratch / "reg");
    }
    const std::string said =
        std::string {reader.program} + ": the link register " + (scratch / "reg").string() + " " + move.said;
    EXPECT_TRUE(waitFor([&] { return process.errors().find(said) != std::string::npos; }, 30s)) << process.errors();
    for (const std::uint8_t value : {0x48, 0xC8, 0x00, 0x80}) {
        old->write(value);
        std::this_thread::sleep_for(200ms); // a hold, far longer than a sender's
    }
    EXPECT_TRUE(waitFor([&] { return process.output().find(reader.showsTheLine) != std::string::npos; }, 20s))
        << process.output() << process.errors();
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait(10s), 0) << process.errors();
    const auto saidAt = process.errors().find(said);
    EXPECT_EQ(process.errors().find(said, saidAt + 1), std::string::npos) << process.errors();
}

INSTANTIATE_TEST_SUITE_P(, RegisterMoved, ::testing::Combine(::testing::ValuesIn(readers), ::testing::ValuesIn(moves)),
                         [](const auto &info) {
                             return std::string {std::get<0>(info.param).program} + "_" + std::get<1>(info.param).name;
                         });

} // namespace
