// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
//
// The built programs as processes, where their end could wait on someone
// else or a limit could switch a guarantee off: a reader that never reads,
// a reader gone away, few file descriptors, no room to write a file, and the
// real-time signal the real port's claim deadline uses.
#include "runtime/registers/shared/shared_register.h"
#include "tests/support/process.h"
#include "tests/support/register_observer.h"
#include "tests/support/virtual_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace strobelink::testing;
using ::testing::HasSubstr;

namespace {

const std::filesystem::path tellan = binaryDirectory() / "Tellan";
const std::filesystem::path harkel = binaryDirectory() / "Harkel";
const std::filesystem::path linkprobe = binaryDirectory() / "linkprobe";

// A program run by bash with `script` around it ("$0" is the program).
ProcessOptions wrapped(const std::filesystem::path &linkRegister, const std::filesystem::path &program,
                       const std::string &script) {
    ProcessOptions options = consoleProgram(linkRegister);
    options.arguments = {"-c", script, program.string()};
    return options;
}

void makeRegister(const std::filesystem::path &path) {
    auto opened = strobelink::runtime::SharedRegister::open(path, 0x80);
    ASSERT_TRUE(opened) << opened.error();
}

// Sends `lines` with a Tellan of the test's own and waits for its end: by
// then each line has gone out and the register has rested 0.2 s after it.
void send(const std::filesystem::path &linkRegister, const std::string &lines) {
    Process sender {tellan, consoleProgram(linkRegister)};
    sender.write(lines);
    sender.closeInput();
    ASSERT_EQ(sender.wait(30s), 0) << sender.errors();
}

// A pipe of two pages that the test never reads, the first page full: it
// takes one write, and nothing after it.
class AlmostFullPipe {
public:
    AlmostFullPipe() {
        EXPECT_EQ(::pipe(ends_), 0); // the writing end is Harkel's, inherited
        ::fcntl(ends_[0], F_SETFD, FD_CLOEXEC);
        EXPECT_EQ(::fcntl(ends_[1], F_SETPIPE_SZ, 2 * pageSize), 2 * pageSize);
        const std::string filler(pageSize, 'f');
        EXPECT_EQ(::write(ends_[1], filler.data(), filler.size()), pageSize);
    }
    ~AlmostFullPipe() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    AlmostFullPipe(const AlmostFullPipe &) = delete;
    AlmostFullPipe &operator=(const AlmostFullPipe &) = delete;
    int writingEnd() const { return ends_[1]; }
    // Whether anything was written to it since it was made.
    bool writtenTo() const {
        int held = 0;
        ::ioctl(ends_[0], FIONREAD, &held);
        return held > pageSize;
    }

private:
    static constexpr int pageSize = 4096;
    int ends_[2] {-1, -1};
};

// Sends a line at a time until `seen` says the receiver has it: a program
// that has just started may not yet be looking.
template <typename Seen>
bool sendUntil(const std::filesystem::path &linkRegister, const std::string &line, Seen seen) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        send(linkRegister, line);
        if (seen())
            return true;
    }
    return false;
}

// Standard output a pipe nobody reads: the line Harkel cannot write holds it
// until the stop, which then ends it, the line lost with a word.
TEST(Stops, AReaderThatNeverReadsDoesNotHoldUpAStop) {
    ScratchDirectory scratch;
    makeRegister(scratch / "reg");
    AlmostFullPipe output;
    Process receiver {"/bin/bash",
                      wrapped(scratch / "reg", harkel, "exec \"$0\" >&" + std::to_string(output.writingEnd()))};
    ASSERT_TRUE(sendUntil(scratch / "reg", "ready\n", [&] { return output.writtenTo(); }))
        << "Harkel never printed a line";
    send(scratch / "reg", "a line with nowhere to go\n");
    receiver.signal(SIGTERM);
    EXPECT_EQ(receiver.wait(10s), 0) << receiver.errors();
    EXPECT_THAT(receiver.errors(), HasSubstr("Harkel: a line was lost: standard output:"));
}

// `Harkel | head -1`: the reader takes one line and goes; Harkel ends with
// the next line it cannot write, as a filter does.
TEST(Stops, AReaderGoneAwayEndsHarkel) {
    ScratchDirectory scratch;
    makeRegister(scratch / "reg");
    Process receiver {"/bin/bash", wrapped(scratch / "reg", harkel, R"(exec "$0" > >(exec head -n 1))")};
    ASSERT_TRUE(sendUntil(scratch / "reg", "one\n", [&] { return !receiver.running(); }))
        << "Harkel did not end: " << receiver.output();
    EXPECT_EQ(receiver.wait(10s), 0) << receiver.errors();
    // One line, all of it, or part of it if Harkel came in during it or was
    // held off by a busy machine, and said so.
    const std::string shown = receiver.output();
    ASSERT_THAT(splitLines(shown), ::testing::SizeIs(1)) << shown;
    EXPECT_TRUE(isSubsequence(splitLines(shown).front(), "one")) << shown;
    if (shown != "one\n") {
        EXPECT_THAT(receiver.errors(), HasSubstr("Harkel: line 1 may be incomplete: "));
    }
}

// With few file descriptors a program either starts with every guarantee
// or does not start at all: status 255, why under STROBELINK_DEBUG, the
// register untouched. One that starts leaves the register at rest after a
// stop signal in the middle of a line.
TEST(Stops, FewFileDescriptorsStartWithEveryGuaranteeOrNotAtAll) {
#if defined(__SANITIZE_ADDRESS__)
    // UndefinedBehaviorSanitizer checks an object's type through a pipe of
    // its own; with no file descriptor left it takes every object for a bad
    // one and ends the program.
    GTEST_SKIP() << "the sanitizers' runtime needs file descriptors of its own";
#endif
    int started = 0;
    for (const int limit : {5, 6, 7, 8, 16, 64}) {
        const std::string name = "ulimit -n " + std::to_string(limit);
        ScratchDirectory scratch;
        RegisterObserver observer {scratch / "reg"};
        ProcessOptions options =
            wrapped(scratch / "reg", tellan, "ulimit -n " + std::to_string(limit) + "; exec \"$0\"");
        options.environment.emplace_back("STROBELINK_DEBUG", "1");
        Process sender {"/bin/bash", options};
        sender.write(std::string(100, 'A') + "\n");
        const auto sending = [&] {
            const auto values = observer.values();
            return std::find(values.begin(), values.end(), 'A') != values.end();
        };
        ASSERT_TRUE(waitFor([&] { return !sender.running() || sending(); }, 20s)) << name;
        if (!sending()) {
            EXPECT_EQ(sender.wait(10s), 255) << name;
            // Refused by the start-up, or at the panel's load.
            EXPECT_THAT(sender.errors(), ::testing::AnyOf(HasSubstr("Tellan: cannot"), HasSubstr("Tellan: LoadPanel:")))
                << name;
            const auto values = observer.values();
            EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v == 0x80; }))
                << name << ": the register was written";
            continue;
        }
        ++started;
        sender.signal(SIGTERM);
        EXPECT_EQ(sender.wait(10s), 0) << name << ": " << sender.errors();
        EXPECT_EQ(registerValue(scratch / "reg"), 0x80) << name;
        // The terminator is held 10 ms: an observer held off longer may miss it.
        const auto values = observer.values();
        if (observer.sawEveryWrite()) {
            EXPECT_NE(std::find(values.begin(), values.end(), 0x00), values.end())
                << name << ": the line was not ended";
        }
    }
    EXPECT_GT(started, 0) << "no limit let Tellan start";
}

// A file size limit of 0 is a write that fails, not SIGXFSZ: a start that
// cannot store the register's byte is refused, leaving no empty file, and a
// write lost while running is said once. (Standard error is a pipe: the
// limit does not reach it.) Tellan then ends with 1.
TEST(Stops, NoRoomToWriteAFileIsAFailedWrite) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime writes a file of its own before main, and
    // under `ulimit -f 0` dies of SIGXFSZ there, before the program runs.
    GTEST_SKIP() << "ThreadSanitizer's runtime cannot start under a file size limit";
#endif
    enum class Start { missing, empty, whole };
    struct Case {
        std::string name;
        std::filesystem::path program;
        Start registerAtStart;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"Tellan creating the register", tellan, Start::missing, 255, "cannot be filled: File too large"},
        {"Harkel filling an empty one", harkel, Start::empty, 255, "cannot be filled: File too large"},
        // A line that may not have gone out is no success.
        {"Tellan writing a whole one", tellan, Start::whole, 1, "a write to the link register was lost"},
    };
    for (const Case &c : cases) {
        ScratchDirectory scratch;
        const auto reg = scratch / "reg";
        if (c.registerAtStart == Start::whole)
            makeRegister(reg);
        if (c.registerAtStart == Start::empty)
            ::close(::open(reg.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        ProcessOptions options =
            wrapped(reg, c.program, R"(( ulimit -f 0; exec "$0" 2>&1 >/dev/null ) | cat >&2; exit "${PIPESTATUS[0]}")");
        options.environment.emplace_back("STROBELINK_DEBUG", "1");
        Process program {"/bin/bash", options};
        program.write("one\ntwo\n");
        program.closeInput();
        EXPECT_EQ(program.wait(20s), c.status) << c.name << ": " << program.errors();
        const std::string errors = program.errors();
        EXPECT_THAT(errors, HasSubstr(c.said)) << c.name;
        EXPECT_EQ(errors.find(c.said), errors.rfind(c.said)) << c.name << ": said more than once";
        if (c.registerAtStart == Start::missing) {
            EXPECT_FALSE(std::filesystem::exists(reg)) << c.name << ": an empty register was left behind";
        }
    }
}

// The real-time signal a real port's claim deadline uses is, on a shared
// register, the user's: it ends each program as that signal would.
TEST(Stops, TheClaimDeadlinesSignalEndsEachProgramAsItWould) {
    const int deadlineSignal = SIGRTMIN + 3;
    struct Case {
        std::filesystem::path program;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {{harkel, {}}, {linkprobe, {"--duration", "60"}}};
    for (const Case &c : cases) {
        ScratchDirectory scratch;
        makeRegister(scratch / "reg");
        ProcessOptions options = consoleProgram(scratch / "reg", Input::null);
        options.arguments = c.arguments;
        Process program {c.program, options};
        ASSERT_TRUE(program.waitUntilCatching(SIGTERM, 10s)) << c.program;
        program.signal(deadlineSignal);
        EXPECT_EQ(program.wait(10s), 128 + deadlineSignal) << c.program << ": " << program.errors();
    }
}

} // namespace
