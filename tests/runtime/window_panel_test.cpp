// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Panels as windows, driven with QTest on Qt's offscreen platform.
#include "panel_test_support.h"
#include "tests/support/virtual_runtime.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

using namespace strobelink::testing;

namespace {

// Fixture shared by every test here. It writes a test panel into a directory of its own, runs a
// VirtualRuntime over it in window mode, then loads and shows the panel and finds its top-level
// widget. Subclasses fill timerControl_ or iconLine_ before SetUp runs, so the written panel gains
// their extra controls or an icon.
class WindowPanelTest : public ::testing::Test {
protected:
    // The recorded callbacks and busy flags are reached through functions and are cleared first so
    // that no earlier test's records leak in. The panel file must be written before LoadPanel
    // reads it.
    void SetUp() override {
        callbackRecords().clear();
        callbacksShownBusy().clear();
        writeTestPanel(directory_, timerControl_, iconLine_);
        VirtualRuntimeOptions options;
        options.symbols = testSymbols;
        options.mode = strobelink::runtime::PanelMode::window;
        options.panelDirectory = directory_;
        runtime_ = std::make_unique<VirtualRuntime>(options);
        panel_ = LoadPanel(0, "Test.uir", 1);
        // A negative handle means the load failed, and ASSERT_GE ends the test before DisplayPanel
        // is given it.
        ASSERT_GE(panel_, 0);
        DisplayPanel(panel_);
        window_ = findWindow();
        ASSERT_NE(window_, nullptr);
    }
    // The callback hook is dropped first because a test's lambda may capture that test's locals by
    // reference, and the hook must not run during DiscardPanel. The panel goes before the runtime
    // that holds it, and the directory goes last.
    void TearDown() override {
        duringCallback() = nullptr;
        DiscardPanel(panel_);
        runtime_.reset();
        std::filesystem::remove_all(directory_);
    }

    // Returns nullptr when no top-level widget is named "panel-1", which SetUp asserts against.
    static QWidget *findWindow() {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "panel-1")
                return widget;
        return nullptr;
    }
    // Finds the descendant named "control-<id>" of type T. The result is nullptr when the id is
    // absent or the widget is of another type, so control<QLineEdit>(4) on the Go button yields
    // nullptr.
    template <typename T>
    T *control(int id) {
        return window_->findChild<T *>(QStringLiteral("control-%1").arg(id));
    }

    // The process id keeps concurrent test processes apart; within one process every test reuses
    // the path, and TearDown removes it.
    const std::filesystem::path directory_ =
        std::filesystem::temp_directory_path() / ("window-test-" + std::to_string(::getpid()));
    // Panel-file text for extra controls, empty unless a subclass constructor sets it, which
    // happens before SetUp writes the panel.
    std::string timerControl_;
    std::string iconLine_; // a line for the panel's own table
    std::unique_ptr<VirtualRuntime> runtime_;
    int panel_ = -1;
    QWidget *window_ = nullptr;
};

TEST_F(WindowPanelTest, ShowsTheControlsOfThePanelFile) {
    EXPECT_EQ(window_->windowTitle(), "Test panel");
    EXPECT_TRUE(window_->isVisible());
    ASSERT_NE(control<QLineEdit>(3), nullptr);
    EXPECT_FALSE(control<QLineEdit>(3)->isReadOnly());
    EXPECT_EQ(control<QLineEdit>(3)->maxLength(), 5);
    ASSERT_NE(control<QLineEdit>(6), nullptr);
    EXPECT_TRUE(control<QLineEdit>(6)->isReadOnly());
    EXPECT_EQ(control<QPushButton>(4)->text(), "Go");
    EXPECT_EQ(control<QPushButton>(5)->text(), "Stop");
}

// The commit comes from button 4 and carries the text typed into field 3. The busy flag is
// recorded once, during that callback.
TEST_F(WindowPanelTest, OperatingAButtonCommitsWithTheTypedText) {
    QTest::keyClicks(control<QLineEdit>(3), "Hi");
    QTest::mouseClick(control<QPushButton>(4), Qt::LeftButton);
    EXPECT_EQ(callbackRecords(), (std::vector<CallbackRecord> {{4, EVENT_COMMIT, "Hi"}}));
    // The program cannot answer while its callback runs: the pointer says so,
    // and only then.
    EXPECT_EQ(callbacksShownBusy(), std::vector<bool> {true});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The quit shortcut is delivered only to an active window, so the test waits for activation before
// pressing Ctrl+Q.
TEST_F(WindowPanelTest, ThePlatformsQuitKeyOperatesTheCloseControl) {
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    QTest::keyClick(window_, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(callbackRecords(), (std::vector<CallbackRecord> {{5, EVENT_COMMIT, ""}}));
}

// Return in field 3 operates button 4, and the whole text, space included, goes with the commit.
TEST_F(WindowPanelTest, EnterOperatesTheDefaultControl) {
    QTest::keyClicks(control<QLineEdit>(3), "a b");
    QTest::keyClick(control<QLineEdit>(3), Qt::Key_Return);
    EXPECT_EQ(callbackRecords(), (std::vector<CallbackRecord> {{4, EVENT_COMMIT, "a b"}}));
}

// Field 3 holds at most 5 characters. "a" is typed, the accented key and Tab add nothing, and
// "bcdefg" then fills the field up to 5, so "abcde" remains and "fg" is dropped.
TEST_F(WindowPanelTest, TheTextFieldTakesOnlyWhatTheControlAccepts) {
    auto *field = control<QLineEdit>(3);
    QTest::keyClicks(field, "a");
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Eacute, QString::fromUtf8("\xC3\xA9"), Qt::NoModifier);
    QTest::keyClick(field, Qt::Key_Tab, Qt::NoModifier); // not text either
    QTest::keyClicks(field, "bcdefg");
    EXPECT_EQ(field->text(), "abcde");
    char value[16] = {};
    GetCtrlVal(panel_, 3, value);
    EXPECT_STREQ(value, "abcde");
}

TEST_F(WindowPanelTest, SetCtrlValShowsInTheWidget) {
    // The widget shows the control character spelled out as \x1B, while GetCtrlVal hands back the
    // raw byte.
    EXPECT_EQ(SetCtrlVal(panel_, 6, "got \x1b it"), 0);
    EXPECT_EQ(control<QLineEdit>(6)->text(), "got \\x1B it");
    char value[32] = {};
    GetCtrlVal(panel_, 6, value);
    EXPECT_STREQ(value, "got \x1b it");
    // A value longer than the control's maximum would overrun a reader's
    // buffer: refused, and the control keeps the one it had.
    EXPECT_LT(SetCtrlVal(panel_, 6, std::string(32, 'x').c_str()), 0);
    GetCtrlVal(panel_, 6, value);
    EXPECT_STREQ(value, "got \x1b it");
    // The 32-character value was refused and the 31-character one is accepted, so display 6 takes
    // at most 31 characters; value[32] has room for those plus the terminator.
    EXPECT_EQ(SetCtrlVal(panel_, 6, std::string(31, 'x').c_str()), 0);
    // Setting a value fails on a button and on a handle that names no loaded panel.
    EXPECT_LT(SetCtrlVal(panel_, 4, "a button"), 0);
    EXPECT_LT(SetCtrlVal(panel_ + 100, 6, "no panel"), 0);
}

TEST_F(WindowPanelTest, ClosingTheWindowOperatesTheCloseControl) {
    // A zero-delay timer fires only once RunUserInterface's event loop runs, so the window closes
    // from inside that loop.
    QTimer::singleShot(0, [this] { window_->close(); });
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_EQ(callbackRecords(), (std::vector<CallbackRecord> {{5, EVENT_COMMIT, ""}}));
}

// What the runtime says of the link register on standard error, which a
// program started from the desktop's menu has nobody to read, is shown at
// the foot of its windows too: each once, none hiding another.
struct NoticeCase {
    // Names the instantiated test and is what PrintTo shows.
    const char *name;
    // Error text that register writes fail with; nullopt lets them succeed.
    std::optional<std::string> writesFail;
    // Passed to moveAway to describe what became of the register; nullopt leaves it in place.
    std::optional<std::string> movedAway;
    // Expected notice lines, in order; empty means the notice stays hidden.
    QStringList shown;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const NoticeCase &c, std::ostream *out) { *out << c.name; }

class WindowNoticeTest : public WindowPanelTest, public ::testing::WithParamInterface<NoticeCase> {};

// Four writes are made, so a notice repeated for each write would show as extra lines. With both
// faults, the replacement line comes before the lost-write line.
TEST_P(WindowNoticeTest, SaysWhatBefellTheRegister) {
    const NoticeCase &c = GetParam();
    auto *notice = window_->findChild<QLabel *>(QStringLiteral("runtime-notice"));
    ASSERT_NE(notice, nullptr);
    // failWrites is given the optional even when it is empty.
    runtime_->linkRegister().failWrites(c.writesFail);
    if (c.movedAway)
        runtime_->linkRegister().moveAway(*c.movedAway);
    strobelink::runtime::Engine &engine = *strobelink::runtime::engine();
    for (const std::uint8_t value : {0x41, 0xC1, 0x00, 0x80})
        engine.writeRegister(value);
    EXPECT_EQ(notice->isVisible(), !c.shown.isEmpty());
    EXPECT_EQ(notice->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts), c.shown);
}

// The last argument names each case, for example
// Cases/WindowNoticeTest.SaysWhatBefellTheRegister/WritesLost.
INSTANTIATE_TEST_SUITE_P(Cases, WindowNoticeTest,
                         ::testing::Values(NoticeCase {"Nothing", std::nullopt, std::nullopt, {}},
                                           NoticeCase {"WritesLost",
                                                       "File too large",
                                                       std::nullopt,
                                                       {"a write to the link register was lost: File too large"}},
                                           NoticeCase {"RegisterReplaced",
                                                       std::nullopt,
                                                       "/run/reg was replaced by another file",
                                                       {"the link register /run/reg was replaced by another file"}},
                                           NoticeCase {
                                               "RegisterReplacedThenWritesLost",
                                               "No space left on device",
                                               "/run/reg was removed",
                                               {"the link register /run/reg was removed",
                                                "a write to the link register was lost: No space left on device"}}),
                         [](const ::testing::TestParamInfo<NoticeCase> &info) { return info.param.name; });

// A status control (7) and a history (8) of the text display 6, marked by 7.
class WindowHistoryTest : public WindowPanelTest {
protected:
    // Runs before SetUp, so the panel is written with status 7 (at most 31 characters) and history
    // 8, which follows display 6, is marked by 7 and keeps 3 entries.
    WindowHistoryTest() {
        timerControl_ = "[[panel.control]]\nid = 7\nkind = \"status\"\nmax_length = 31\n"
                        "[[panel.control]]\nid = 8\nkind = \"history\"\nfollows = 6\nmarked_by = 7\nmax_entries = 3\n";
    }
    QStringList entries() {
        QStringList texts;
        auto *list = control<QListWidget>(8);
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text().mid(8); // past the time of day
        return texts;
    }
};

// Trace: the values one, two, three and four go into display 6, and with max_entries 3 "one" falls
// out. Status 7 is set after each value: "three" gets a remark and shows the status, while "four"
// gets an empty one and hides it again.
TEST_F(WindowHistoryTest, ListsTheLatestValuesWithTheirMarks) {
    auto *status = control<QLabel>(7);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isVisible());
    for (const char *line : {"one", "two", "three", "four"}) {
        SetCtrlVal(panel_, 6, line);
        SetCtrlVal(panel_, 7, std::string_view {line} == "three" ? "line 3 may be incomplete" : "");
        if (std::string_view {line} == "three") {
            EXPECT_TRUE(status->isVisible());
        }
    }
    // The oldest went past three entries; a remark marks its own line only,
    // and a line without one clears the status.
    EXPECT_EQ(entries(), (QStringList {"    two", "  ! three", "    four"}));
    // The remark also stays on the marked line as its tooltip, here item 1, which is "three".
    EXPECT_EQ(control<QListWidget>(8)->item(1)->toolTip(), "line 3 may be incomplete");
    EXPECT_FALSE(status->isVisible());
    EXPECT_LT(SetCtrlVal(panel_, 8, "a history takes no value"), 0);
}

// A panel that names its icon, found beside the program when no theme has it.
class WindowIconTest : public WindowPanelTest {
protected:
    // The icon file, and iconLine_, must be in place before the base SetUp writes and loads the
    // panel. create_directories leaves the directory in place for writeTestPanel.
    void SetUp() override {
        std::filesystem::create_directories(directory_);
        std::ofstream {directory_ / "test-panel-icon.svg"}
            << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="red"/></svg>)";
        iconLine_ = "icon = \"test-panel-icon\"\n";
        // What a window program's start does for the whole process, here
        // for this test's: icons beside the program are found.
        strobelink::runtime::findIconsBeside(directory_);
        WindowPanelTest::SetUp();
    }
};

TEST_F(WindowIconTest, TheWindowShowsThePanelsIcon) {
    const QIcon icon = window_->windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(16, 16).toImage();
    ASSERT_FALSE(image.isNull());
    // A red centre pixel shows that the window uses this SVG and not some other icon.
    EXPECT_EQ(image.pixelColor(8, 8), QColor {Qt::red});
}

class WindowTimerTest : public WindowPanelTest {
protected:
    WindowTimerTest() {
        // A 5 ms timer whose callback records the tick and quits, so RunUserInterface returns on
        // its own.
        timerControl_ = "[[panel.control]]\nid = 7\nkind = \"timer\"\ninterval = 0.005\ncallback = \"recordAndQuit\"\n";
    }
};

TEST_F(WindowTimerTest, ATimerRaisesTicks) {
    EXPECT_EQ(RunUserInterface(), 0);
    ASSERT_FALSE(callbackRecords().empty());
    EXPECT_EQ(callbackRecords().front(), (CallbackRecord {7, EVENT_TIMER_TICK, ""}));
}

// A timer that records each tick, beside the test panel.
class WindowBusyTest : public WindowPanelTest {
protected:
    WindowBusyTest() {
        // This timer only records, so it keeps ticking for as long as the loop runs.
        timerControl_ = "[[panel.control]]\nid = 7\nkind = \"timer\"\ninterval = 0.005\ncallback = \"record\"\n";
    }
};

// Each of the three ways to quit is tried in turn on the same panel: Go is clicked, and its
// callback spins on the virtual clock until a quit is pending.
TEST_F(WindowBusyTest, QuittingDuringALongCallbackEndsItAndNothingRunsAfter) {
    // A callback that works until it is asked to quit, for ever otherwise,
    // as Harkel does on a register that never stops changing.
    const struct {
        const char *how;
        std::function<void()> quit;
    } ways[] = {
        {"closing the window", [this] { window_->close(); }},
        {"the Quit button", [this] { QTest::mouseClick(control<QPushButton>(5), Qt::LeftButton); }},
        {"the quit key", [this] { QTest::keyClick(window_, Qt::Key_Q, Qt::ControlModifier); }},
    };
    for (const auto &way : ways) {
        callbackRecords().clear();
        // Reset for each way and captured by reference, so it holds the spin time of this way's
        // callback.
        strobelink::runtime::Duration busyFor {};
        duringCallback() = [&](const CallbackRecord &record) {
            // Timer ticks from control 7 pass through the hook as well; only the Go button's
            // commit stays busy.
            if (record.control != 4)
                return;
            // The quit is queued on the event loop, so it arrives only if events are handled while
            // this callback spins.
            QTimer::singleShot(0, way.quit);
            auto &clock = runtime_->clock();
            const auto start = clock.now();
            // 60 s of virtual time bounds the spin, so a quit that never arrives still ends the
            // callback.
            while (QuitPending() == 0 && clock.now() - start < std::chrono::seconds {60})
                clock.advance(std::chrono::milliseconds {1});
            busyFor = clock.now() - start;
        };
        window_->activateWindow();
        QTimer::singleShot(0, [this] { QTest::mouseClick(control<QPushButton>(4), Qt::LeftButton); });
        // Lives on the stack for one iteration, so it cannot fire into the next way.
        QTimer neverQuit; // a quit that was lost ends the loop all the same, with another code
        neverQuit.setSingleShot(true);
        QObject::connect(&neverQuit, &QTimer::timeout, [] { QuitUserInterface(1); });
        neverQuit.start(std::chrono::seconds {5});
        // 0 rather than 1 shows that this way's quit ended the loop and not the fallback timer.
        EXPECT_EQ(RunUserInterface(), 0) << way.how;
        EXPECT_LT(busyFor, std::chrono::milliseconds {200}) << way.how;
        const auto &records = callbackRecords();
        // Ticks before Go are allowed; only the records after it are checked.
        const auto go =
            std::find_if(records.begin(), records.end(), [](const CallbackRecord &r) { return r.control == 4; });
        ASSERT_NE(go, records.end()) << way.how;
        // No tick and no second quit after the busy callback: the quit, once.
        EXPECT_EQ(std::vector<CallbackRecord>(go + 1, records.end()),
                  (std::vector<CallbackRecord> {{5, EVENT_COMMIT, ""}}))
            << way.how;
    }
}

} // namespace
