// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Panels on the console: lines in, values out.
#include "panel_test_support.h"
#include "tests/support/virtual_runtime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using namespace strobelink::testing;

namespace {

// Owns both ends of a pipe; an end set to -1 is closed, so closing an end twice does nothing.
class Pipe {
public:
    // Should pipe2 fail, both ends stay -1 and the destructor closes nothing.
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() { closeEnd(fds_[0]); }
    void closeWrite() { closeEnd(fds_[1]); }
    // A write shorter than the text fails the test.
    void put(std::string_view text) { ASSERT_EQ(::write(fds_[1], text.data(), text.size()), ssize_t(text.size())); }
    // Closing the write end first lets read return 0 once the buffered bytes are taken, instead of
    // waiting for more.
    std::string drain() {
        closeWrite();
        std::string all;
        char chunk[256];
        for (ssize_t got; (got = ::read(fds_[0], chunk, sizeof chunk)) > 0;)
            all.append(chunk, static_cast<std::size_t>(got));
        return all;
    }

private:
    static void closeEnd(int &fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int fds_[2] {-1, -1};
};

class ConsolePanelTest : public ::testing::Test {
protected:
    // Each test starts with no callback records from earlier ones.
    void SetUp() override { callbackRecords().clear(); }
    void TearDown() override {
        // The hook is cleared so it cannot act in later tests.
        duringCallback() = nullptr;
        std::filesystem::remove_all(directory_);
    }

    // Runs the test panel on the console until its close control quits.
    void run(int inputFd) {
        VirtualRuntimeOptions options;
        options.symbols = testSymbols;
        // Input, output and error descriptors for the console, in that order; output and errors
        // are this fixture's pipes.
        options.console = {inputFd, output_.write(), errors_.write()};
        options.panelDirectory = directory_;
        // The panel file is written before the runtime starts, so LoadPanel finds it in the
        // directory.
        writeTestPanel(directory_, extra_);
        VirtualRuntime runtime {options};
        panel_ = LoadPanel(0, "Test.uir", 1);
        ASSERT_GE(panel_, 0);
        DisplayPanel(panel_);
        // Runs after the panel is shown and before the loop, so its SetCtrlVal output comes first
        // and a quit asked for here ends the loop without reading input.
        before_();
        RunUserInterface();
        DiscardPanel(panel_);
    }

    // One directory per process id; TearDown removes it.
    const std::filesystem::path directory_ =
        std::filesystem::temp_directory_path() / ("console-test-" + std::to_string(::getpid()));
    Pipe input_, output_, errors_;
    int panel_ = -1;
    std::function<void()> before_ = [] {};
    std::string extra_; // more controls for the test panel
};

TEST_F(ConsolePanelTest, EachLineOperatesTheDefaultControlAndEndOfInputTheCloseControl) {
    // Six lines, the last without a newline: "\r\n" ends the third line and its spaces are kept,
    // the fourth is 8 characters against a limit of 5, the fifth holds byte 0x01, and "last" is
    // still taken.
    input_.put("abc\n\n  sp \r\ntoo long\nx\x01y\nlast");
    input_.closeWrite();
    run(input_.read());

    // Refused lines give no record; end of input then commits the close control, with the text
    // control still holding "last".
    const std::vector<CallbackRecord> expected {{4, EVENT_COMMIT, "abc"},
                                                {4, EVENT_COMMIT, ""},
                                                {4, EVENT_COMMIT, "  sp "},
                                                {4, EVENT_COMMIT, "last"},
                                                {5, EVENT_COMMIT, "last"}};
    EXPECT_EQ(callbackRecords(), expected);
    EXPECT_EQ(errors_.drain(), "test: line 4 not taken: longer than 5 characters\n"
                               "test: line 5 not taken: byte 0x01 at column 2 is not printable ASCII\n");
    EXPECT_EQ(output_.drain(), "");
}

TEST_F(ConsolePanelTest, AClosedInputIsInputThatHasEnded) {
    // An input of -1 ends at once: only the close control is committed, with an empty text.
    run(-1);
    EXPECT_EQ(callbackRecords(), (std::vector<CallbackRecord> {{5, EVENT_COMMIT, ""}}));
}

TEST_F(ConsolePanelTest, AnEndlessLineIsRefusedAndTheNextOneTaken) {
    // From a regular file, as with `Tellan < file`.
    std::filesystem::create_directories(directory_);
    const auto file = directory_ / "input";
    // 1 << 20 is 1048576 'a's; that line is refused as a whole, and reading resumes at the next
    // newline.
    std::ofstream {file} << std::string(1 << 20, 'a') << "\nok\n";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The descriptor is the test's to close; run does not close it.
    run(fd);
    ::close(fd);
    EXPECT_EQ(callbackRecords().front(), (CallbackRecord {4, EVENT_COMMIT, "ok"}));
    EXPECT_EQ(errors_.drain(), "test: line 1 not taken: longer than 5 characters\n");
}

// Control 6 prints each value on output; setting the text input, control 3, prints nothing.
TEST_F(ConsolePanelTest, ATextDisplayPrintsEachValueAsOneEscapedLine) {
    before_ = [&] {
        SetCtrlVal(panel_, 6, "plain \\ text");
        SetCtrlVal(panel_, 6, "");
        SetCtrlVal(panel_, 6, "esc\x1b[31m\ttab\nnl\x7f\xff");
        SetCtrlVal(panel_, 3, "quiet");
        QuitUserInterface(0);
    };
    run(-1);
    // A backslash is doubled, so that no text passes for an escape.
    EXPECT_EQ(output_.drain(), "plain \\\\ text\n\nesc\\x1B[31m\\x09tab\\x0Anl\\x7F\\xFF\n");
}

TEST_F(ConsolePanelTest, AStatusRemarkGoesToStandardErrorAndAnEmptyOneNowhere) {
    // Adds a status control, id 7, to the test panel.
    extra_ = "[[panel.control]]\nid = 7\nkind = \"status\"\nmax_length = 31\n";
    before_ = [&] {
        SetCtrlVal(panel_, 6, "a line");
        SetCtrlVal(panel_, 7, "line 1 may be\x1b incomplete");
        SetCtrlVal(panel_, 7, "");
        QuitUserInterface(0);
    };
    run(-1);
    EXPECT_EQ(output_.drain(), "a line\n");
    // The remark goes to errors with the "test: " prefix and its ESC escaped; the empty remark
    // writes nothing at all.
    EXPECT_EQ(errors_.drain(), "test: line 1 may be\\x1B incomplete\n");
}

TEST_F(ConsolePanelTest, AStopAskedForDuringALineComesBeforeTheNextLine) {
    // As SIGTERM while a line goes out, with more lines waiting.
    duringCallback() = [](const CallbackRecord &record) {
        // Asks for a stop from within the callback for the first line.
        if (record.text == "a")
            strobelink::runtime::engine()->requestStop();
    };
    input_.put("a\nb\nc\n");
    input_.closeWrite();
    run(input_.read());
    // The close control is committed right after "a", so "b" and "c" are never operated.
    EXPECT_EQ(callbackRecords(), (std::vector<CallbackRecord> {{4, EVENT_COMMIT, "a"}, {5, EVENT_COMMIT, "a"}}));
}

} // namespace
