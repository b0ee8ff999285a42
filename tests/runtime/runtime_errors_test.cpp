// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The runtime's error contract: which code each failing call returns, and
// the words the debug line gives each.
#include "panel_test_support.h"
#include "runtime/runtime.h"
#include "tests/support/virtual_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using strobelink::testing::VirtualRuntime;
using strobelink::testing::VirtualRuntimeOptions;

// The nine error codes the contract covers; the first test checks only what is listed here, so a
// code left out is never checked for its sign or for words of its own.
constexpr std::array allErrors {
    RUNTIME_ERROR_NOT_INITIALISED, RUNTIME_ERROR_NO_SUCH_PANEL,      RUNTIME_ERROR_NO_SUCH_CONTROL,
    RUNTIME_ERROR_VALUE_REFUSED,   RUNTIME_ERROR_NO_SUCH_PORT,       RUNTIME_ERROR_NULL_ARGUMENT,
    RUNTIME_ERROR_PANEL_FILE,      RUNTIME_ERROR_WRONG_CONTROL_KIND, RUNTIME_ERROR_PANEL_LACKS_CONTROL,
};

// The words for 0, which is not an error code, serve as the unknown-code answer. Each listed code
// must be below zero, differ from those words, and not repeat another code's words: insert's
// second member is false when a duplicate comes in. A code outside the list, such as -1000, must
// fall back to the words for 0.
TEST(RuntimeErrors, EachCodeIsNegativeWithWordsOfItsOwn) {
    const std::string unknown = RuntimeErrorString(0);
    std::set<std::string> words;
    for (const RuntimeError code : allErrors) {
        EXPECT_LT(code, 0);
        const std::string said = RuntimeErrorString(code);
        EXPECT_NE(said, unknown) << code;
        EXPECT_TRUE(words.insert(said).second) << code << " says what another does: " << said;
    }
    EXPECT_EQ(RuntimeErrorString(-1000), unknown);
}

// One expected failure: a label for the failure message, the call, and the code it must return.
// The call takes the panel handle so a case can build a bad handle from a good one (p + 100) or
// ignore it.
struct FailingCall {
    const char *name;
    std::function<int(int panel)> call; // on the test panel's handle
    RuntimeError expected;
};

// No VirtualRuntime exists here, so handle 1 and control 3 were never given out. Even so, each
// call must answer NOT_INITIALISED rather than NO_SUCH_PANEL or NO_SUCH_CONTROL.
TEST(RuntimeErrors, WithoutARuntimeEveryCallSaysSo) {
    char buffer[128] = {};
    const std::vector<FailingCall> calls {
        {"LoadPanel", [](int) { return LoadPanel(0, "Test.uir", 1); }, RUNTIME_ERROR_NOT_INITIALISED},
        {"DisplayPanel", [](int) { return DisplayPanel(1); }, RUNTIME_ERROR_NOT_INITIALISED},
        {"DiscardPanel", [](int) { return DiscardPanel(1); }, RUNTIME_ERROR_NOT_INITIALISED},
        {"RunUserInterface", [](int) { return RunUserInterface(); }, RUNTIME_ERROR_NOT_INITIALISED},
        {"QuitUserInterface", [](int) { return QuitUserInterface(0); }, RUNTIME_ERROR_NOT_INITIALISED},
        {"GetCtrlVal", [&](int) { return GetCtrlVal(1, 3, buffer); }, RUNTIME_ERROR_NOT_INITIALISED},
        {"SetCtrlVal", [](int) { return SetCtrlVal(1, 3, "x"); }, RUNTIME_ERROR_NOT_INITIALISED},
        {"SetPortValueAtExit", [](int) { return SetPortValueAtExit(0x378, 0x80); }, RUNTIME_ERROR_NOT_INITIALISED},
    };
    // -1 stands for "no panel"; every call in this list ignores its argument.
    for (const FailingCall &c : calls)
        EXPECT_EQ(c.call(-1), c.expected) << c.name;
}

// Before each test, Test.uir is written into a per-process temporary directory, and after the test
// the whole directory is removed. options() points a runtime at that directory and at the test
// callbacks, so the panel's "record" and "recordAndQuit" names resolve.
class RuntimeErrorsOnAPanel : public ::testing::Test {
protected:
    void SetUp() override { strobelink::testing::writeTestPanel(directory_); }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    VirtualRuntimeOptions options() const {
        VirtualRuntimeOptions options;
        options.symbols = strobelink::testing::testSymbols;
        options.panelDirectory = directory_;
        return options;
    }

    const std::filesystem::path directory_ =
        std::filesystem::temp_directory_path() / ("runtime-errors-test-" + std::to_string(::getpid()));
};

// All cases share one loaded panel and run in order, so none may change what a later case relies
// on. Only the 32-character set is refused for the value itself, because text display 6 holds at
// most 31 characters.
TEST_F(RuntimeErrorsOnAPanel, EachFailureHasItsCode) {
    char buffer[128] = {};
    // The test panel: text input 3 (at most 5 characters), buttons 4 and 5,
    // text display 6 (at most 31).
    const std::vector<FailingCall> calls {
        {"no file name", [](int) { return LoadPanel(0, nullptr, 1); }, RUNTIME_ERROR_NULL_ARGUMENT},
        {"no such file", [](int) { return LoadPanel(0, "Missing.uir", 1); }, RUNTIME_ERROR_PANEL_FILE},
        {"no such panel in the file", [](int) { return LoadPanel(0, "Test.uir", 2); }, RUNTIME_ERROR_PANEL_FILE},
        {"display a handle never given", [](int p) { return DisplayPanel(p + 100); }, RUNTIME_ERROR_NO_SUCH_PANEL},
        {"discard a handle never given", [](int p) { return DiscardPanel(p + 100); }, RUNTIME_ERROR_NO_SUCH_PANEL},
        {"read from no such panel", [&](int p) { return GetCtrlVal(p + 100, 3, buffer); }, RUNTIME_ERROR_NO_SUCH_PANEL},
        {"read no such control", [&](int p) { return GetCtrlVal(p, 99, buffer); }, RUNTIME_ERROR_NO_SUCH_CONTROL},
        {"read a button", [&](int p) { return GetCtrlVal(p, 4, buffer); }, RUNTIME_ERROR_WRONG_CONTROL_KIND},
        {"read into no buffer", [](int p) { return GetCtrlVal(p, 3, nullptr); }, RUNTIME_ERROR_NULL_ARGUMENT},
        {"set no such control", [](int p) { return SetCtrlVal(p, 99, "x"); }, RUNTIME_ERROR_NO_SUCH_CONTROL},
        {"set a button", [](int p) { return SetCtrlVal(p, 4, "x"); }, RUNTIME_ERROR_WRONG_CONTROL_KIND},
        {"set no text", [](int p) { return SetCtrlVal(p, 6, nullptr); }, RUNTIME_ERROR_NULL_ARGUMENT},
        {"set too long a text", [](int p) { return SetCtrlVal(p, 6, std::string(32, 'x').c_str()); },
         RUNTIME_ERROR_VALUE_REFUSED},
        {"rest value of another port", [](int) { return SetPortValueAtExit(0x278, 0x80); }, RUNTIME_ERROR_NO_SUCH_PORT},
    };
    VirtualRuntime runtime {options()};
    const int panel = LoadPanel(0, "Test.uir", 1);
    ASSERT_GE(panel, 0);
    for (const FailingCall &c : calls)
        EXPECT_EQ(c.call(panel), c.expected) << c.name;
    // The boundary case: exactly 31 characters, the display's limit, is accepted. So the
    // 32-character case above fails by one character only.
    EXPECT_EQ(SetCtrlVal(panel, 6, std::string(31, 'x').c_str()), 0) << "the longest text it holds";
    EXPECT_EQ(DiscardPanel(panel), 0);
}

// With debug on, each failing call writes one line; console.errors routes that line to stderr,
// where CaptureStderr collects it.
TEST_F(RuntimeErrorsOnAPanel, TheDebugLineSaysTheCallAndTheCodesWords) {
    VirtualRuntimeOptions debugged = options();
    debugged.debug = true;
    debugged.console.errors = STDERR_FILENO; // where the program's words go
    VirtualRuntime runtime {debugged};
    const int panel = LoadPanel(0, "Test.uir", 1);
    ASSERT_GE(panel, 0);

    ::testing::internal::CaptureStderr();
    // Only one panel is loaded, so panel + 1 is a handle never given.
    EXPECT_EQ(DisplayPanel(panel + 1), RUNTIME_ERROR_NO_SUCH_PANEL);
    EXPECT_EQ(LoadPanel(0, "Missing.uir", 1), RUNTIME_ERROR_PANEL_FILE);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, ::testing::HasSubstr(std::string {"DisplayPanel: "} +
                                           RuntimeErrorString(RUNTIME_ERROR_NO_SUCH_PANEL) + "\n"));
    // The panel file's line says why too, and is the only one for the call.
    EXPECT_THAT(said, ::testing::HasSubstr(std::string {"LoadPanel: "} + RuntimeErrorString(RUNTIME_ERROR_PANEL_FILE) +
                                           " (panel 1): "));
    // Two failing calls make two newlines. The panel file's reason must therefore share its call's
    // line rather than add a line of its own.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    DiscardPanel(panel);
}

} // namespace
