// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Tellan's main and callbacks, in-process on a virtual runtime.
#include "sender/tellan.h"

#include "link/link.h"
#include "runtime/core/engine.h"
#include "tests/support/program_main.h"
#include "tests/support/virtual_runtime.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using strobelink::testing::EditedPanelFile;
using strobelink::testing::VirtualRuntime;
using strobelink::testing::VirtualRuntimeOptions;

namespace {

// Id of the text control in Tellan.uir; the refusals below show Tellan needs it to be a
// "text-input" with max_length 127.
constexpr int textControl = 3;

// Gives the virtual runtime Tellan's own callback symbols and controls, so LoadPanel can resolve
// the callback names in Tellan.uir, such as "send".
VirtualRuntimeOptions withTellansSymbols() {
    VirtualRuntimeOptions options;
    options.symbols = programSymbols();
    options.controls = programControls();
    return options;
}

// RunUserInterface returns the code of the first quit asked for; a quit
// posted to the loop tells whether an earlier one was.
int quitCodeAfterPostedQuit(int posted) {
    // The zero-delay timer fires only once RunUserInterface is running its loop, so this quit is
    // the last one asked for.
    QTimer::singleShot(0, [posted] { QuitUserInterface(posted); });
    return RunUserInterface();
}

// What the link makes of a text is the link's (its own tests); Tellan's part
// is to send what its text control holds, the empty text included.
std::vector<std::uint8_t> linkWritesOf(const char *text) {
    // The value-initialised buffer is all zeros, so the copied text ends in a terminator as long
    // as it is shorter than textBufferSize; both texts used here are.
    std::array<char, strobelink::link::textBufferSize> buffer {};
    std::copy_n(text, std::strlen(text), buffer.begin());
    // A plain runtime only records the link's writes, which become the expected sequence for
    // Tellan's send.
    VirtualRuntime runtime;
    strobelink::link::sendLine(buffer);
    return runtime.writtenValues();
}

TEST(Tellan, SendTransmitsWhatTheTextControlHolds) {
    // The empty text is a case of its own: the check after the send shows it still produces link
    // writes.
    for (const char *text : {"Hi", ""}) {
        const auto expected = linkWritesOf(text);
        VirtualRuntime runtime {withTellansSymbols()};
        // panelHandle is the program's own global, which send and quit read; panel id 1 is the one
        // Tellan uses.
        panelHandle = LoadPanel(0, "Tellan.uir", 1);
        ASSERT_GE(panelHandle, 0);
        // edit returns false if the engine does not take the text into control 3.
        ASSERT_TRUE(strobelink::runtime::engine()->panel(panelHandle)->edit(textControl, text));
        // send is called as the Send button's callback would be, with a commit on control 4.
        EXPECT_EQ(send(panelHandle, 4, EVENT_COMMIT, nullptr, 0, 0), 0);
        EXPECT_EQ(runtime.writtenValues(), expected) << '"' << text << '"';
        EXPECT_FALSE(expected.empty());
        // The runtime of each round ends with the loop body, so the panel is discarded first.
        DiscardPanel(panelHandle);
    }
}

TEST(Tellan, EventsOtherThanCommitDoNothing) {
    VirtualRuntime runtime {withTellansSymbols()};
    panelHandle = LoadPanel(0, "Tellan.uir", 1);
    strobelink::runtime::engine()->panel(panelHandle)->edit(textControl, "Hi");
    // Every event in this list other than EVENT_COMMIT must leave both callbacks without effect.
    for (const int event : {0, 2, EVENT_TIMER_TICK, 22}) {
        EXPECT_EQ(send(panelHandle, 4, event, nullptr, 0, 0), 0);
        EXPECT_EQ(quit(panelHandle, 5, event, nullptr, 0, 0), 0);
    }
    // No link writes and a clock still at zero mean send neither transmitted nor waited.
    EXPECT_TRUE(runtime.linkRegister().writes().empty());
    EXPECT_EQ(runtime.clock().now(), 0ns);
    // Had a non-commit quit called QuitUserInterface, the loop would return that earlier code
    // instead of 7.
    EXPECT_EQ(quitCodeAfterPostedQuit(7), 7) << "a non-commit event asked the loop to quit";

    // A commit on control 5 asks for a quit with code 0, which the next run returns ahead of the
    // posted 7.
    EXPECT_EQ(quit(panelHandle, 5, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(quitCodeAfterPostedQuit(7), 0);
    DiscardPanel(panelHandle);
}

TEST(Tellan, MainReturnsMinusOneWhenThePanelCannotBeLoaded) {
    // A fresh directory named after the process id holds no Tellan.uir, so main's load fails.
    const auto empty = std::filesystem::temp_directory_path() / ("tellan-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    VirtualRuntimeOptions options = withTellansSymbols();
    options.panelDirectory = empty;
    VirtualRuntime runtime {options};
    char name[] = "Tellan";
    // argv ends in a null pointer as main expects; argc 1 counts only the program name.
    char *argv[] = {name, nullptr};
    EXPECT_EQ(__real_main(1, argv), -1);
    std::filesystem::remove_all(empty);
}

TEST(Tellan, MainRunsUntilQuitAndReturnsZero) {
    VirtualRuntime runtime {withTellansSymbols()};
    // Queued before main starts, this quit runs once main has loaded its panel and entered the
    // loop, when panelHandle names that panel.
    QTimer::singleShot(0, [] { quit(panelHandle, 5, EVENT_COMMIT, nullptr, 0, 0); });
    char name[] = "Tellan";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(__real_main(1, argv), 0);
    // After main returns the engine no longer knows the handle, so main discarded its panel.
    EXPECT_EQ(strobelink::runtime::engine()->panel(panelHandle), nullptr) << "panel not discarded";
}

// A Tellan.uir that lacks what Tellan relies on is refused at its load, and
// the one debug line says which control.
struct BrokenPanel {
    // Suffix of the test's name, so it must be unique and a valid identifier.
    const char *name;
    // Text replacements applied to the shipped Tellan.uir, each pair the text found and the text
    // put in its place.
    std::vector<EditedPanelFile::Edit> edits;
    // Substring that the single debug line must contain.
    const char *reasonMentions;
};

class TellanRefuses : public ::testing::TestWithParam<BrokenPanel> {};

TEST_P(TellanRefuses, APanelWithoutWhatItNeeds) {
    // Writes a copy of Tellan.uir with the edits applied, in a directory of its own that the
    // runtime is pointed at.
    const EditedPanelFile panel {"Tellan.uir", GetParam().edits};
    VirtualRuntimeOptions options = withTellansSymbols();
    options.panelDirectory = panel.directory();
    // With debug on and errors going to file descriptor 2, the reason for the refusal lands in the
    // stderr that the test captures.
    options.debug = true;
    options.console.errors = STDERR_FILENO; // where the program's words go
    VirtualRuntime runtime {options};
    ::testing::internal::CaptureStderr();
    const int handle = LoadPanel(0, "Tellan.uir", 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The load gives the refusal code rather than a handle.
    EXPECT_EQ(handle, RUNTIME_ERROR_PANEL_LACKS_CONTROL);
    // Exactly one newline: a single line of explanation, no more.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(GetParam().reasonMentions), std::string::npos) << said;
}

// EnterQuits points the default control at control 5, which calls quit; NothingToClose drops the
// close key; the other cases alter control 3 itself or remove every control from panel 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TellanRefuses,
    ::testing::Values(BrokenPanel {"TextControlWithAnotherId", {{"id = 3", "id = 9"}}, "control 3: missing"},
                      BrokenPanel {"TextControlOfAnotherKind",
                                   {{"\"text-input\"", "\"text-display\""}},
                                   "control 3: is a \"text-display\", not a \"text-input\""},
                      BrokenPanel {"TextControlTooSmall",
                                   {{"max_length = 127", "max_length = 5"}},
                                   "control 3: \"max_length\" is 5, not 127"},
                      // Each control a panel of its own: panel 1, first, has none.
                      BrokenPanel {"NoControls",
                                   {{"default = 4\n", ""}, {"close = 5\n", ""}, {"[[panel.control]]", "[[panel]]"}},
                                   "control 3: missing"},
                      BrokenPanel {"EnterQuits", {{"default = 4", "default = 5"}}, "control 5: does not call \"send\""},
                      BrokenPanel {"NothingToClose", {{"close = 5\n", ""}}, "\"close\": missing"}),
    [](const auto &info) { return std::string {info.param.name}; });

// Counterpart to the refusals: the shipped file passes the same checks.
TEST(Tellan, ItsOwnPanelFileMeetsItsNeeds) {
    VirtualRuntime runtime {withTellansSymbols()};
    EXPECT_GE(LoadPanel(0, "Tellan.uir", 1), 0);
}

} // namespace
