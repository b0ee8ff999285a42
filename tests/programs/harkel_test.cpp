// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Harkel's check callback, in-process on a virtual runtime.
#include "receiver/harkel.h"

#include "runtime/core/engine.h"
#include "tests/support/virtual_runtime.h"

#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using strobelink::runtime::Duration;
using strobelink::testing::EditedPanelFile;
using strobelink::testing::VirtualRuntime;
using strobelink::testing::VirtualRuntimeOptions;

namespace {

constexpr int textControl = 3;
constexpr int timerControl = 5;
constexpr int remarkControl = 6;

class HarkelTest : public ::testing::Test {
protected:
    VirtualRuntimeOptions options() {
        VirtualRuntimeOptions o;
        o.symbols = programSymbols();
        o.controls = programControls();
        return o;
    }
    void SetUp() override {
        panelHandle = LoadPanel(0, "Harkel.uir", 1);
        ASSERT_GE(panelHandle, 0);
        SetCtrlVal(panelHandle, textControl, "before");
        tick(); // Harkel has been watching a link at rest
    }
    void TearDown() override { DiscardPanel(panelHandle); }

    void tick() { EXPECT_EQ(check(panelHandle, timerControl, EVENT_TIMER_TICK, nullptr, 0, 0), 0); }
    std::string shown(int control = textControl) {
        return *strobelink::runtime::engine()->panel(panelHandle)->value(control);
    }
    void play(std::function<std::uint8_t(Duration)> waveform) { runtime_.linkRegister().play(std::move(waveform)); }

    VirtualRuntime runtime_ {options()};
};

TEST_F(HarkelTest, ATickOnARegisterAtRestReadsOnceAndTouchesNothing) {
    const auto readsBefore = runtime_.linkRegister().reads();
    tick();
    EXPECT_EQ(runtime_.linkRegister().reads(), readsBefore + 1);
    EXPECT_EQ(shown(), "before");
    EXPECT_LT(runtime_.clock().now(), 1ms) << "paused";
    EXPECT_EQ(static_cast<unsigned char>(portSample), 0x80);
}

TEST_F(HarkelTest, ARegisterRestingAtZeroGivesOneEmptyLineNotOneATick) {
    play([](Duration) { return std::uint8_t {0x00}; });
    tick();
    EXPECT_EQ(shown(), "");
    EXPECT_GE(runtime_.clock().now(), 100ms) << "no pause after the line";
    SetCtrlVal(panelHandle, textControl, "before");
    const auto afterLine = runtime_.clock().now();
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(shown(), "before");
    EXPECT_LT(runtime_.clock().now() - afterLine, 1ms);
}

TEST_F(HarkelTest, ALineThatMayBeIncompleteIsRemarkedOnAndAWholeOneClearsIt) {
    // "AAB" from t = 0: a stall of 25 ms in Harkel's reads inside it may hide
    // one of the two As.
    const std::uint8_t writes[] = {0x41, 0xC1, 0x41, 0xC1, 0x42, 0xC2, 0x00, 0x80};
    auto start = runtime_.clock().now();
    bool stalled = false;
    play([&](Duration t) {
        if (!stalled && t - start >= 9ms) {
            stalled = true;
            runtime_.clock().advance(25ms); // held off the core just after this read
        }
        return (t - start) / 10ms < 8 ? writes[(t - start) / 10ms] : std::uint8_t {0x80};
    });
    runtime_.clock().advance(3ms);
    tick();
    EXPECT_EQ(shown(), "AB");
    EXPECT_THAT(shown(remarkControl),
                ::testing::MatchesRegex("line 1 may be incomplete: reads 2[5-9] ms apart could hide a character"));

    // Ticks at rest as the timer makes them: reads far apart could hide a line.
    for (int i = 0; i < 40; ++i) {
        runtime_.clock().advance(5ms);
        tick();
    }
    start = runtime_.clock().now();
    stalled = true;
    tick();
    EXPECT_EQ(shown(), "AAB");
    EXPECT_EQ(shown(remarkControl), "");
}

// A remark with many reasons, far past a line's 127 characters, reaches
// the status control whole.
TEST_F(HarkelTest, ARemarkWithEveryReasonIsShownWhole) {
    // Held off 300 ms at rest, then inside "ABC": 'A' from 295 ms, a stall
    // of 35 ms after 'A' high, then 'B' and 'C' 2 ms apart and a rest 2 ms
    // later, as a second sender and a crash would make them.
    const Duration start = runtime_.clock().now();
    bool stalled = false;
    play([&](Duration now) {
        const Duration t = now - start;
        if (!stalled && t >= 306ms) {
            stalled = true;
            runtime_.clock().advance(35ms);
        }
        if (t < 295ms)
            return std::uint8_t {0x80};
        if (t < 305ms)
            return std::uint8_t {0x41};
        if (t < 341ms)
            return std::uint8_t {0xC1};
        if (t < 343ms)
            return std::uint8_t {0x42};
        if (t < 345ms)
            return std::uint8_t {0x43};
        return std::uint8_t {0x80};
    });
    runtime_.clock().advance(300ms);
    tick();
    EXPECT_EQ(shown(), "ABC");
    const std::string remark = shown(remarkControl);
    EXPECT_GT(remark.size(), CTRL_TEXT_MAX_LENGTH);
    for (const char *reason : {"could hide whole lines before it", "its head may be missing", "could hide a character",
                               "the register went to rest too soon for a terminator",
                               "the register changed faster than one sender writes it"})
        EXPECT_THAT(remark, ::testing::HasSubstr(reason));
}

// How a line is taken is the link's (its own tests); Harkel's part is to show
// it and keep it, terminated, in its buffer.
TEST_F(HarkelTest, ShowsTheLineItReceivesAndKeepsItInItsBuffer) {
    // "AB" from t = 0, each write held 10 ms; the tick falls at 3 ms.
    const std::uint8_t writes[] = {0x41, 0xC1, 0x42, 0xC2, 0x00, 0x80};
    play([&](Duration t) { return t / 10ms < 6 ? writes[t / 10ms] : std::uint8_t {0x80}; });
    runtime_.clock().advance(3ms);
    tick();
    EXPECT_EQ(shown(), "AB");
    EXPECT_EQ(std::string {receivedText}, "AB");
    EXPECT_EQ(receivedText[2], '\0');
}

TEST_F(HarkelTest, ADeadSenderCostsOneBoundedWaitThenTicksReturnAtOnce) {
    // A sender that wrote 'H' low and died: the strobe stays low.
    std::uint8_t level = 0x48;
    play([&](Duration) { return level; });
    tick();
    EXPECT_EQ(shown(), "H");
    const auto afterFirst = runtime_.clock().now();
    EXPECT_GE(afterFirst, 500ms);
    EXPECT_LT(afterFirst, 700ms);

    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_LT(runtime_.clock().now() - afterFirst, 1ms) << "a tick waited on the dead sender again";

    // Once the strobe has been high, a new string is received again.
    level = 0x80;
    tick();
    const std::uint8_t writes[] = {0x4F, 0xCF, 0x4B, 0xCB, 0x00, 0x80};
    const auto start = runtime_.clock().now();
    play([&](Duration t) { return (t - start) / 10ms < 6 ? writes[(t - start) / 10ms] : std::uint8_t {0x80}; });
    tick();
    EXPECT_EQ(shown(), "OK");
}

TEST_F(HarkelTest, EventsOtherThanTheirOwnDoNothing) {
    play([](Duration) { return std::uint8_t {0x00}; });
    const auto readsBefore = runtime_.linkRegister().reads();
    for (const int event : {0, EVENT_COMMIT, 2, 22}) {
        EXPECT_EQ(check(panelHandle, timerControl, event, nullptr, 0, 0), 0);
        if (event != EVENT_COMMIT) {
            EXPECT_EQ(quit(panelHandle, 4, event, nullptr, 0, 0), 0);
        }
    }
    EXPECT_EQ(runtime_.linkRegister().reads(), readsBefore);
    EXPECT_EQ(shown(), "before");
    QTimer::singleShot(0, [] { QuitUserInterface(7); });
    EXPECT_EQ(RunUserInterface(), 7) << "a non-commit event asked the loop to quit";
}

TEST_F(HarkelTest, AQuitAskedForEndsALineThatNeverEndsAndNoLineStartsAfter) {
    // A register that changes every 0.4 s never ends a line: each falling
    // strobe is another 'A', and 127 of them take 51 s. Asked to quit 1 s in,
    // Harkel shows what it has, remarked on, and runs no further tick.
    const Duration askAt = runtime_.clock().now() + 1s;
    bool asked = false;
    play([&](Duration t) {
        if (!asked && t >= askAt) {
            asked = true;
            strobelink::runtime::engine()->requestStop(); // what SIGTERM or closing the window does
        }
        return std::uint8_t((t / 400ms) % 2 == 0 ? 0x41 : 0xC1);
    });
    DisplayPanel(panelHandle);
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_TRUE(asked);
    EXPECT_LT(runtime_.clock().now() - askAt, 10ms) << "went on receiving after the quit";
    EXPECT_THAT(shown(), ::testing::MatchesRegex("A{2,4}"));
    EXPECT_THAT(shown(remarkControl), ::testing::HasSubstr("Harkel stopped before its end"));
    const auto readsAtQuit = runtime_.linkRegister().reads();
    QCoreApplication::processEvents();
    EXPECT_EQ(runtime_.linkRegister().reads(), readsAtQuit);
}

// A Harkel.uir that lacks what Harkel relies on is refused at its load, and
// the one debug line says which control.
struct BrokenPanel {
    const char *name;
    std::vector<EditedPanelFile::Edit> edits;
    const char *reasonMentions;
};

class HarkelRefuses : public ::testing::TestWithParam<BrokenPanel> {};

TEST_P(HarkelRefuses, APanelWithoutWhatItNeeds) {
    const EditedPanelFile panel {"Harkel.uir", GetParam().edits};
    VirtualRuntimeOptions options;
    options.symbols = programSymbols();
    options.controls = programControls();
    options.panelDirectory = panel.directory();
    options.debug = true;
    options.console.errors = STDERR_FILENO; // where the program's words go
    VirtualRuntime runtime {options};
    ::testing::internal::CaptureStderr();
    const int handle = LoadPanel(0, "Harkel.uir", 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(handle, RUNTIME_ERROR_PANEL_LACKS_CONTROL);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(GetParam().reasonMentions), std::string::npos) << said;
}

constexpr const char *received = "id = 3\nkind = \"text-display\"\nlabel = \"Received\"\nmax_length = 127";
constexpr const char *remark = "kind = \"status\"\nmax_length = 511";

INSTANTIATE_TEST_SUITE_P(
    Cases, HarkelRefuses,
    ::testing::Values(
        BrokenPanel {
            "TextControlWithAnotherId", {{"id = 3", "id = 9"}, {"follows = 3", "follows = 9"}}, "control 3: missing"},
        BrokenPanel {"TextControlOfAnotherKind",
                     {{"\"text-display\"", "\"text-input\""}},
                     "control 3: is a \"text-input\", not a \"text-display\""},
        BrokenPanel {"TextControlTooSmall",
                     {{received, "id = 3\nkind = \"text-display\"\nlabel = \"Received\"\nmax_length = 5"}},
                     "control 3: \"max_length\" is 5, not at least 127"},
        BrokenPanel {"RemarkTooSmall",
                     {{remark, "kind = \"status\"\nmax_length = 5"}},
                     "control 6: \"max_length\" is 5, not at least 400"},
        BrokenPanel {
            "RemarkWithAnotherId", {{"id = 6", "id = 7"}, {"marked_by = 6", "marked_by = 7"}}, "control 6: missing"},
        BrokenPanel {"NoTimer",
                     {{"kind = \"timer\"", "kind = \"button\""}, {"interval = 0.005\n", ""}},
                     "no \"timer\" calls \"check\""}),
    [](const auto &info) { return std::string {info.param.name}; });

// A value the runtime refuses is a failure Harkel's user hears of, once,
// on standard error; the call fails as ever.
TEST(HarkelRuntime, ARefusedSetCtrlValIsSaidOnce) {
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC | O_NONBLOCK), 0);
    VirtualRuntimeOptions options;
    options.symbols = programSymbols();
    options.controls = programControls();
    options.console.errors = errors[1];
    VirtualRuntime runtime {options};
    panelHandle = LoadPanel(0, "Harkel.uir", 1);
    ASSERT_GE(panelHandle, 0);
    const std::string tooLong(600, 'x');
    EXPECT_LT(SetCtrlVal(panelHandle, 6, tooLong.c_str()), 0);
    EXPECT_LT(SetCtrlVal(panelHandle, 6, tooLong.c_str()), 0);
    char buffer[strobelink::link::textBufferSize];
    EXPECT_LT(GetCtrlVal(panelHandle, 5, buffer), 0) << "a timer holds no text";
    EXPECT_EQ(SetCtrlVal(panelHandle, 6, ""), 0);
    std::string said(4096, '\0');
    const ssize_t got = ::read(errors[0], said.data(), said.size());
    ASSERT_GT(got, 0);
    said.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(said, "test: SetCtrlVal on control 6 of panel 1 failed: longer than 511 characters\n"
                    "test: GetCtrlVal on control 5 of panel 1 failed: the control is not of the kind the call needs\n");
    DiscardPanel(panelHandle);
    ::close(errors[0]);
    ::close(errors[1]);
}

} // namespace
