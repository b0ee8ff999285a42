// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The panel file loader: what it accepts, and the files it must refuse.
#include "runtime/panel_file/panel_file.h"
#include "runtime/panel_file/panel_locator.h"
#include "tests/support/virtual_runtime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace strobelink::runtime;

namespace {

// Two distinct functions, so the test can tell which one a callback name resolved to.
int noop(int, int, int, void *, int, int) { return 0; }
int other(int, int, int, void *, int, int) { return 0; }
// "send" and "check" share noop; "quit" alone maps to other.
constexpr NamedSymbol symbols[] = {{"send", noop}, {"quit", other}, {"check", noop}};

constexpr const char *goodPanel = R"(
[[panel]]
id = 2
title = "Other"

[[panel]]
id = 1
title = "Tellan"
left = 40
top = 60
default = 4
close = 5

[[panel.control]]
id = 3
kind = "text-input"
label = "Text"
max_length = 127
charset = "printable-ascii"

[[panel.control]]
id = 4
kind = "button"
label = "Send"
callback = "send"

[[panel.control]]
id = 5
kind = "button"
callback = "quit"

[[panel.control]]
id = 6
kind = "timer"
interval = 0.002
callback = "check"
)";

TEST(PanelFile, ReadsThePanelAskedFor) {
    const auto result = parsePanelFile(goodPanel, 1, symbols);
    // On failure the message shows the parser's reason.
    ASSERT_TRUE(result) << result.error();
    const PanelDefinition &panel = *result;
    EXPECT_EQ(panel.title, "Tellan");
    // Position is the pair (left, top).
    EXPECT_EQ(panel.position, std::make_pair(40, 60));
    EXPECT_EQ(panel.defaultControl, 4);
    EXPECT_EQ(panel.closeControl, 5);
    // All four controls of panel 1, and none of panel 2.
    ASSERT_EQ(panel.controls.size(), 4u);
    const ControlDefinition *text = panel.control(3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, ControlKind::textInput);
    EXPECT_EQ(text->maxLength, 127u);
    EXPECT_EQ(panel.control(5)->callback, &other);
    EXPECT_EQ(panel.control(6)->interval, std::chrono::microseconds {2000});
    // An id not in the panel gives nullptr.
    EXPECT_EQ(panel.control(7), nullptr);
}

TEST(PanelFile, TheProgramsOwnPanelFilesLoad) {
    for (const char *name : {"Tellan.uir", "Harkel.uir"}) {
        // These symbols hold only send, quit and check, and an unknown callback is refused, so
        // both shipped files name only these callbacks.
        const auto result = loadPanelFile(strobelink::testing::binaryDirectory() / name, 1, symbols);
        EXPECT_TRUE(result) << name << ": " << result.error();
    }
}

// accepts returns either success or the reason for refusal; columns count from 1 and bytes are
// shown in uppercase hex.
TEST(ControlDefinition, RefusesTooLongTextAndBytesOutsidePrintableAscii) {
    ControlDefinition control;
    control.kind = ControlKind::textInput;
    control.maxLength = 5;
    control.charset = Charset::printableAscii;
    EXPECT_TRUE(control.accepts("hello"));
    // Five characters, space and '~' among them, the two ends of printable ASCII.
    EXPECT_TRUE(control.accepts(" ~!\\ "));
    const std::pair<std::string_view, const char *> refused[] = {
        {"hello!", "longer than 5 characters"},
        {"a\tb", "byte 0x09 at column 2 is not printable ASCII"},
        {"\xC3\xA9", "byte 0xC3 at column 1 is not printable ASCII"},
        {{"a\0b", 3}, "byte 0x00 at column 2 is not printable ASCII"},
        {"\x7F", "byte 0x7F at column 1 is not printable ASCII"},
    };
    for (const auto &[text, why] : refused) {
        const auto accepted = control.accepts(text);
        ASSERT_FALSE(accepted) << text;
        EXPECT_EQ(accepted.error(), why);
    }
}

// Test name, file text, and a substring the refusal must contain.
struct BadFile {
    const char *name;
    std::string text;
    const char *failureMentions;
};

class RefusedPanelFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusedPanelFile, GivesNoPanelAndSaysWhy) {
    const auto result = parsePanelFile(GetParam().text, 1, symbols);
    // Only the reason is checked, as a substring.
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(GetParam().failureMentions), std::string::npos) << result.error();
}

// [a.a.a...]: a table nested `levels` deep.
std::string deepTableHeader(int levels) {
    std::string header = "[a";
    for (int i = 1; i < levels; ++i)
        header += ".a";
    return header + "]\n";
}

// Opens panel 1 with control 3; cases append that control's keys and any further controls.
const std::string control3 = "[[panel]]\nid = 1\n[[panel.control]]\nid = 3\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedPanelFile,
    ::testing::Values(
        BadFile {"Empty", "", "no [[panel]]"}, BadFile {"NotToml", "this is not = = toml", "not TOML"},
        BadFile {"BinaryGarbage", std::string("\x00\x1F\x7F[[\x01", 6), "not TOML"},
        BadFile {"NoSuchPanel", "[[panel]]\nid = 2\n", "no panel with id 1"},
        BadFile {"PanelNotATable", "panel = [1, 2]\n", "must be a table"},
        BadFile {"PanelIdMissing", "[[panel]]\ntitle = \"x\"\n", "\"id\" is missing"},
        BadFile {"PanelIdWrongType", "[[panel]]\nid = \"1\"\n", "wrong type"},
        BadFile {"UnknownTopLevelKey", "colour = 1\n[[panel]]\nid = 1\n", "unknown key \"colour\""},
        BadFile {"UnknownPanelKey", "[[panel]]\nid = 1\nwidth = 3\n", "unknown key \"width\""},
        BadFile {"RepeatedControlId",
                 control3 + "kind = \"button\"\ncallback = \"send\"\n[[panel.control]]\nid = 3\nkind = "
                            "\"text-input\"\nmax_length = 1\n",
                 "used twice"},
        BadFile {"UnknownKind", control3 + "kind = \"slider\"\n", "unknown kind \"slider\""},
        BadFile {"KindMissing", control3, "\"kind\" is missing"},
        BadFile {"UnknownCallback", control3 + "kind = \"button\"\ncallback = \"launch\"\n", "no callback \"launch\""},
        BadFile {"ButtonWithoutCallback", control3 + "kind = \"button\"\n", "\"callback\" is missing"},
        BadFile {"TimerWithoutInterval", control3 + "kind = \"timer\"\ncallback = \"check\"\n", "needs \"interval\""},
        BadFile {"TimerTooFast", control3 + "kind = \"timer\"\ncallback = \"check\"\ninterval = 0.0001\n",
                 "\"interval\""},
        BadFile {"TimerNotANumber", control3 + "kind = \"timer\"\ncallback = \"check\"\ninterval = nan\n",
                 "\"interval\""},
        BadFile {"IntervalOnAButton", control3 + "kind = \"button\"\ncallback = \"send\"\ninterval = 1\n",
                 "only a timer"},
        BadFile {"HistoryOfNothing", control3 + "kind = \"history\"\nmax_entries = 5\n", "\"follows\" is missing"},
        BadFile {"HistoryOfAButton",
                 control3 + "kind = \"button\"\ncallback = \"send\"\n[[panel.control]]\nid = 4\nkind = "
                            "\"history\"\nfollows = 3\nmax_entries = 5\n",
                 "must name a text control"},
        BadFile {"HistoryMarkedByText",
                 control3 + "kind = \"text-display\"\nmax_length = 9\n[[panel.control]]\nid = 4\nkind = "
                            "\"history\"\nfollows = 3\nmarked_by = 3\nmax_entries = 5\n",
                 "must name a status control"},
        BadFile {
            "HistoryWithoutCap",
            control3 +
                "kind = \"text-display\"\nmax_length = 9\n[[panel.control]]\nid = 4\nkind = \"history\"\nfollows = 3\n",
            "\"max_entries\" is missing"},
        BadFile {"FollowsOnAButton", control3 + "kind = \"button\"\ncallback = \"send\"\nfollows = 3\n",
                 "only a history"},
        BadFile {"IconAsAPath", "[[panel]]\nid = 1\nicon = \"../../etc/x\"\n", "not a path"},
        BadFile {"TextWithoutMaxLength", control3 + "kind = \"text-display\"\n", "needs \"max_length\""},
        BadFile {"MaxLengthZero", control3 + "kind = \"text-input\"\nmax_length = 0\n", "max_length"},
        // A program's buffer holds 127 characters and the terminator, whatever the file says.
        BadFile {"MaxLengthBeyondTheLink", control3 + "kind = \"text-input\"\nmax_length = 128\ncharset = \"any\"\n",
                 "\"max_length\" must be from 1 to 127"},
        BadFile {"MaxLengthHuge", control3 + "kind = \"text-display\"\nmax_length = 100000\n",
                 "\"max_length\" must be from 1 to 127"},
        // A status shows a remark, which may be longer than a line, within a bound.
        BadFile {"StatusMaxLengthHuge", control3 + "kind = \"status\"\nmax_length = 1024\n",
                 "\"max_length\" must be from 1 to 1023"},
        BadFile {"MaxLengthOnAButton", control3 + "kind = \"button\"\ncallback = \"send\"\nmax_length = 4\n",
                 "max_length"},
        BadFile {"UnknownCharset", control3 + "kind = \"text-input\"\nmax_length = 1\ncharset = \"ebcdic\"\n",
                 "charset"},
        // Each kind's keys: one that only another kind has is named with the kind that has it.
        BadFile {"CharsetOnAButton", control3 + "kind = \"button\"\ncallback = \"send\"\ncharset = \"any\"\n",
                 "only a text control has \"charset\""},
        BadFile {"MarkedByOnAStatus", control3 + "kind = \"status\"\nmax_length = 9\nmarked_by = 3\n",
                 "only a history has \"marked_by\""},
        BadFile {"TimerWithoutCallback", control3 + "kind = \"timer\"\ninterval = 1\n", "\"callback\" is missing"},
        BadFile {"CallbackOfTheWrongType", control3 + "kind = \"text-input\"\nmax_length = 1\ncallback = 7\n",
                 "\"callback\" has the wrong type"},
        BadFile {"NegativeControlId", "[[panel]]\nid = 1\n[[panel.control]]\nid = -3\nkind = \"text-input\"\n",
                 "out of range"},
        BadFile {"HugeControlId", "[[panel]]\nid = 1\n[[panel.control]]\nid = 9999999999\nkind = \"text-input\"\n",
                 "out of range"},
        BadFile {"LeftWithoutTop", "[[panel]]\nid = 1\nleft = 5\n", "\"top\" is missing"},
        BadFile {"DefaultNotAControl", "[[panel]]\nid = 1\ndefault = 9\n", "must name a button"},
        BadFile {"CloseIsATextControl",
                 "[[panel]]\nid = 1\nclose = 3\n[[panel.control]]\nid = 3\nkind = \"text-input\"\nmax_length = 1\n",
                 "must name a button"},
        BadFile {"ControlNotATable", "[[panel]]\nid = 1\ncontrol = [1]\n", "must be a table"},
        BadFile {"NonAsciiOutsideAString", "[[panel]]\nid = 1\n\xC3\xA9 = 1\n", "line 3: not ASCII"},
        BadFile {"NonAsciiInAString", "[[panel]]\nid = 1\ntitle = \"caf\xC3\xA9\"\n", "not ASCII"},
        BadFile {"TooLarge", "[[panel]]\nid = 1\n" + std::string(std::size_t {16} * 1024, '#'), "larger than 16 KiB"},
        // Nested as deep as the size cap allows: refused, without exhausting the stack.
        BadFile {"DeeplyNestedTable", deepTableHeader(8100), "unknown key \"a\""},
        BadFile {"DeeplyNestedArrays", "x = " + std::string(5000, '[') + std::string(5000, ']') + "\n", "not TOML"}),
    [](const auto &info) { return std::string {info.param.name}; });

TEST(PanelFile, MissingUnreadableAndOversizedFilesGiveNoPanel) {
    const auto directory = std::filesystem::temp_directory_path() / ("panel-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const auto big = directory / "big.uir";
    // 17 * 1024 = 17408 bytes, over the 16 KiB cap.
    std::ofstream {big} << std::string(std::size_t {17} * 1024, '#');
    // A FIFO would block an open without a writer, and then every read.
    const auto fifo = directory / "fifo.uir";
    // Mode 0600 makes the FIFO readable and writable by this user only.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A missing file, a directory, an oversized file and a FIFO: each is refused with a reason
    // that names its path.
    for (const auto &path : {directory / "missing.uir", directory, big, fifo}) {
        const auto result = loadPanelFile(path, 1, symbols);
        ASSERT_FALSE(result) << path;
        EXPECT_NE(result.error().find(path.string()), std::string::npos) << result.error();
    }
    std::filesystem::remove_all(directory);
}

TEST(PanelFile, RandomBytesNeverCrashTheLoader) {
    // A fixed seed gives the same 2000 mutated texts on every run.
    std::mt19937 random {12345};
    const std::string seed = goodPanel;
    for (int round = 0; round < 2000; ++round) {
        std::string text = seed;
        for (int flips = 0; flips < 4; ++flips)
            text[random() % text.size()] = static_cast<char>(random() % 256);
        const auto result = parsePanelFile(text, 1, symbols);
        // Acceptance is allowed; only a refusal must carry a reason.
        if (!result) {
            EXPECT_FALSE(result.error().empty()) << "a refusal without a reason";
        }
    }
}

TEST(LocatePanelFile, LooksBesideTheExecutableThenInShare) {
    const auto root = std::filesystem::temp_directory_path() / ("locate-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "share" / "strobelink");
    // An empty file is enough, as only its place is checked.
    std::ofstream {root / "share" / "strobelink" / "P.uir"} << "";
    // Found nowhere beside bin, the file is taken from share/strobelink, reached through bin/...
    EXPECT_EQ(locatePanelFile("P.uir", root / "bin"), root / "bin" / ".." / "share" / "strobelink" / "P.uir");
    std::ofstream {root / "bin" / "P.uir"} << "";
    // Once the file exists beside the executable, that copy comes first.
    EXPECT_EQ(locatePanelFile("P.uir", root / "bin"), root / "bin" / "P.uir");
    // A name with a directory part comes back unchanged, even though no such file exists.
    EXPECT_EQ(locatePanelFile("sub/P.uir", root / "bin"), std::filesystem::path {"sub/P.uir"});
    std::filesystem::remove_all(root);
}

} // namespace
