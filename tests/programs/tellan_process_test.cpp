// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The built Tellan as a process: what lands on the register, and how it
// fails and ends.
#include "link/protocol.h"
#include "tests/support/process.h"
#include "tests/support/register_observer.h"
#include "tests/support/virtual_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;
using namespace strobelink::testing;

namespace {

std::vector<std::uint8_t> framesOf(std::string_view text) {
    std::vector<std::uint8_t> frames;
    for (const char c : std::string {text} + '\0') {
        frames.push_back(static_cast<std::uint8_t>(c) & 0x7F);
        frames.push_back(static_cast<std::uint8_t>(c) | 0x80);
    }
    return frames;
}

// Nothing in `seen` that is not in `expected`, in its order.
void expectInOrder(const std::vector<std::uint8_t> &seen, const std::vector<std::uint8_t> &expected,
                   const std::string &context) {
    auto at = expected.begin();
    for (const std::uint8_t value : seen) {
        at = std::find(at, expected.end(), value);
        ASSERT_NE(at, expected.end()) << context << ": a write that was not expected, or out of order";
        ++at;
    }
}

// What an observer saw of `expected`: all of it if it read at least once a
// hold; else, held off by a busy machine, part of it (of a short line
// perhaps none), in order, and nothing that was not written.
void expectFrames(const RegisterObserver &observer, const std::vector<std::uint8_t> &expected,
                  const std::string &context = {}) {
    const auto seen = observer.values();
    if (observer.sawEveryWrite()) {
        EXPECT_EQ(seen, expected) << context;
        return;
    }
    expectInOrder(seen, expected, context);
}

const std::filesystem::path tellan = binaryDirectory() / "Tellan";

// No hold shorter than a sender's: each write lies between the two reads
// around its change, so two changes bound the hold between their writes from
// above. However long the machine held the observer off, a hold cut short
// shows as two changes closer than a hold; a long stall only loosens the
// bound.
void expectNoShortHold(const RegisterObserver &observer) {
    const auto changes = observer.changes();
    const auto shortestHold = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double> {strobelink::link::holdSeconds * (1 - strobelink::link::clockRateTolerance)});
    for (std::size_t i = 1; i < changes.size(); ++i)
        EXPECT_GE(changes[i].at - changes[i - 1].notBefore, shortestHold)
            << "between changes " << i - 1 << " and " << i;
}

TEST(TellanProcess, SendsALineAsStrobeFramesHeldTenMillisecondsEach) {
    ScratchDirectory scratch;
    RegisterObserver observer {scratch / "reg"};
    Process sender {tellan, consoleProgram(scratch / "reg")};
    sender.write("Hi\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(10s), 0);
    expectFrames(observer, framesOf("Hi"));
    expectNoShortHold(observer);
    EXPECT_EQ(sender.output(), "");
    EXPECT_EQ(sender.errors(), "");
}

TEST(TellanProcess, RefusesBadLinesByNumberAndSendsTheRest) {
    ScratchDirectory scratch;
    RegisterObserver observer {scratch / "reg"};
    Process sender {tellan, consoleProgram(scratch / "reg")};
    sender.write("one\n" + std::string(128, 'x') + "\ncaf\xC3\xA9\n\n " + std::string(125, 'y') + " \n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(20s), 0);

    std::vector<std::uint8_t> expected = framesOf("one");
    for (const auto &line : {std::string {}, " " + std::string(125, 'y') + " "}) {
        const auto frames = framesOf(line);
        expected.insert(expected.end(), frames.begin(), frames.end());
    }
    expectFrames(observer, expected);
    EXPECT_EQ(splitLines(sender.errors()),
              (std::vector<std::string> {"Tellan: line 2 not taken: longer than 127 characters",
                                         "Tellan: line 3 not taken: byte 0xC3 at column 4 is not printable ASCII"}));
}

// Standard input that cannot be read is no end of input: Tellan says why and
// ends with status 1, having sent nothing. Its end is status 0, unsaid.
TEST(TellanProcess, AStandardInputItCannotReadIsAFailureItSays) {
    struct Case {
        const char *name;
        const char *input; // a shell redirection of standard input; "$1" a scratch folder
        int status;
        const char *said;
    };
    const Case cases[] = {
        {"a directory", R"(< /)", 1, "Tellan: standard input: Is a directory\n"},
        {"a file opened for writing", R"(0>"$1/file")", 1, "Tellan: standard input: Bad file descriptor\n"},
        {"an empty file", R"(< /dev/null)", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        ProcessOptions options = consoleProgram(scratch / "reg", Input::null);
        options.arguments = {"-c", std::string {R"(exec "$0" )"} + c.input, tellan.string(), scratch.path().string()};
        Process sender {"/bin/bash", options};
        EXPECT_EQ(sender.wait(20s), c.status) << sender.errors();
        EXPECT_EQ(sender.errors(), c.said);
        EXPECT_EQ(sender.output(), "");
        std::ifstream linkRegister {scratch / "reg", std::ios::binary};
        EXPECT_EQ(linkRegister.get(), 0x80);
    }
}

TEST(TellanProcess, FailsSilentlyWithStatus255) {
    ScratchDirectory scratch;
    std::filesystem::create_directories(scratch / "alone");
    std::filesystem::copy_file(tellan, scratch / "alone" / "Tellan");
    std::filesystem::create_directories(scratch / "broken");
    std::filesystem::copy_file(tellan, scratch / "broken" / "Tellan");
    std::ofstream {scratch / "broken" / "Tellan.uir"}
        << "[[panel]]\nid = 1\n[[panel.control]]\nid = 3\nkind = \"dial\"\n";
    std::filesystem::create_directories(scratch / "fifo");
    std::filesystem::copy_file(tellan, scratch / "fifo" / "Tellan");
    ASSERT_EQ(::mkfifo((scratch / "fifo" / "Tellan.uir").c_str(), 0600), 0);
    std::ofstream {scratch / "target", std::ios::binary} << '\x80';
    std::filesystem::create_symlink(scratch / "target", scratch / "link");

    struct Case {
        const char *name;
        std::filesystem::path program;
        std::vector<std::pair<std::string, std::optional<std::string>>> environment;
        std::string says {}; // in the debug line, where a refusal has words of its own
    };
    const Case cases[] = {
        {"no panel file", scratch / "alone" / "Tellan", {}},
        {"broken panel file", scratch / "broken" / "Tellan", {}},
        {"window without a display",
         tellan,
         {{"STROBELINK_UI", "window"},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"QT_QPA_PLATFORM", std::nullopt}}},
        {"window on an X display that is not there",
         tellan,
         {{"STROBELINK_UI", "window"},
          {"DISPLAY", ":9876"},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"QT_QPA_PLATFORM", std::nullopt}}},
        {"window on a Wayland display that is not there",
         tellan,
         {{"STROBELINK_UI", "window"},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", "wayland-99"},
          {"XDG_RUNTIME_DIR", scratch.path().string()},
          {"QT_QPA_PLATFORM", std::nullopt}}},
        {"window on a Qt platform that is not installed",
         tellan,
         {{"STROBELINK_UI", "window"}, {"QT_QPA_PLATFORM", "bogus"}}},
        {"panel file is a FIFO", scratch / "fifo" / "Tellan", {}},
        {"unknown panel mode", tellan, {{"STROBELINK_UI", "teletype"}}},
        {"register is a link", tellan, {{"STROBELINK_PORT", (scratch / "link").string()}}},
        {"no such parallel port", tellan, {{"STROBELINK_PORT", "parport:nowhere"}}},
        // The kernel's files: as root this would rename the process.
        {"register is a file of the kernel's", tellan, {{"STROBELINK_PORT", "/proc/self/comm"}}, "is on proc,"},
        {"a file path with a port's direction",
         tellan,
         {{"STROBELINK_PORT", (scratch / "reg:input").string()}},
         ":input turns a parallel port's data lines to input"},
    };
    for (const Case &c : cases) {
        ProcessOptions options = consoleProgram(scratch / "reg", Input::null);
        options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
        Process program {c.program, options};
        EXPECT_EQ(program.wait(10s), 255) << c.name;
        EXPECT_EQ(program.output(), "") << c.name;
        EXPECT_EQ(program.errors(), "") << c.name;

        options.environment.emplace_back("STROBELINK_DEBUG", "1");
        Process debugged {c.program, options};
        EXPECT_EQ(debugged.wait(10s), 255) << c.name;
        EXPECT_EQ(splitLines(debugged.errors()).size(), 1u) << c.name << ": " << debugged.errors();
        EXPECT_NE(debugged.errors().find(c.says), std::string::npos) << c.name << ": " << debugged.errors();
    }
    std::ifstream target {scratch / "target", std::ios::binary};
    EXPECT_EQ(target.get(), 0x80) << "written through the link";
    EXPECT_FALSE(std::filesystem::exists(scratch / "reg:input")) << "a register made for a port's direction";
}

// In the middle of a line, each signal is a row of the table further down.
TEST(TellanProcess, EndsAtOnceOnAStopSignalWhenNoLineIsInProgress) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        ScratchDirectory scratch;
        Process idle {tellan, consoleProgram(scratch / "reg")};
        ASSERT_TRUE(idle.waitUntilCatching(signalNumber, 10s)) << strsignal(signalNumber);
        idle.signal(signalNumber);
        EXPECT_EQ(idle.wait(10s), 0) << strsignal(signalNumber);
    }
}

TEST(TellanProcess, StartsFromAnyDirectoryOnceInstalled) {
    ScratchDirectory scratch;
    const auto buildDirectory = binaryDirectory().parent_path();
    const std::string install =
        "cmake --install '" + buildDirectory.string() + "' --prefix '" + (scratch / "prefix").string() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    for (const char *file : {"strobelink/Tellan.uir", "strobelink/Harkel.uir", "applications/strobelink-tellan.desktop",
                             "applications/strobelink-harkel.desktop"})
        EXPECT_TRUE(std::filesystem::exists(scratch / "prefix" / "share" / file)) << file;
    Process installed {scratch / "prefix" / "bin" / "Tellan", consoleProgram(scratch / "reg", Input::closed)};
    EXPECT_EQ(installed.wait(10s), 0) << installed.errors();
}

TEST(TellanProcess, WithNoDisplayToReachItTakesTheConsole) {
    // Qt, asked for a window here, ends the process with abort().
    ScratchDirectory scratch;
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases[] = {
        {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-99"}, {"XDG_RUNTIME_DIR", scratch.path().string()}},
        {{"QT_QPA_PLATFORM", "bogus"}},
        {{"DISPLAY", ":9876"}, {"WAYLAND_DISPLAY", std::nullopt}},
    };
    for (const auto &environment : cases) {
        const std::string name = environment.front().first + "=" + environment.front().second.value_or("(unset)");
        RegisterObserver observer {scratch / "reg"};
        ProcessOptions options = consoleProgram(scratch / "reg");
        options.environment.emplace_back("STROBELINK_UI", std::nullopt);
        options.environment.emplace_back("QT_QPA_PLATFORM", std::nullopt);
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        Process sender {tellan, options};
        sender.write("Hi\n");
        sender.closeInput();
        EXPECT_EQ(sender.wait(10s), 0) << name;
        EXPECT_EQ(sender.errors(), "") << name;
        expectFrames(observer, framesOf("Hi"), name);
    }
}

TEST(TellanProcess, EveryCatchableSignalThatEndsItLeavesTheRegisterAtRest) {
    // No core files from the signals whose default dumps one.
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct Case {
        int signalNumber;
        bool stops; // a stop request: the line finishes, status 0
    };
    std::vector<Case> cases {{SIGINT, true},
                             {SIGTERM, true},
                             {SIGHUP, true},
                             {SIGQUIT, false},
                             {SIGILL, false},
                             {SIGTRAP, false},
                             {SIGABRT, false},
                             {SIGBUS, false},
                             {SIGFPE, false},
                             {SIGUSR1, false},
                             {SIGSEGV, false},
                             {SIGUSR2, false},
                             {SIGALRM, false},
                             {SIGSTKFLT, false},
                             {SIGXCPU, false},
                             {SIGVTALRM, false},
                             {SIGPROF, false},
                             {SIGIO, false},
                             {SIGPWR, false},
                             {SIGSYS, false},
                             {SIGRTMIN, false},
                             {SIGRTMAX, false},
                             // The real port's claim deadline uses this one, and only while it
                             // claims that port: on shared memory it is the user's, as any other.
                             {SIGRTMIN + 3, false}};
    for (const Case &c : cases) {
        const std::string name = "signal " + std::to_string(c.signalNumber) + " (" + strsignal(c.signalNumber) + ")";
        ScratchDirectory scratch;
        RegisterObserver observer {scratch / "reg"};
        Process sending {tellan, consoleProgram(scratch / "reg")};
        ASSERT_TRUE(sending.waitUntilCatching(SIGTERM, 10s)) << name;
        // Lines queued after the one in progress, which no signal lets out.
        const std::string line(60, 'c');
        sending.write(line + "\nnot this one\nnor this\n");
        ASSERT_TRUE(observer.waitForChanges(1, 10s)) << name; // begun: 1.2 s to go
        sending.signal(c.signalNumber);
        EXPECT_EQ(sending.wait(10s), c.stops ? 0 : 128 + c.signalNumber) << name;
        EXPECT_EQ(registerValue(scratch / "reg"), 0x80) << name;
        // Stopped, the whole line and its terminator, and nothing after; else
        // cut short, and a terminator that was never written is never seen.
        if (c.stops) {
            expectFrames(observer, framesOf(line), name);
            continue;
        }
        const auto values = observer.values();
        expectInOrder(values, framesOf(line), name);
        EXPECT_EQ(std::count(values.begin(), values.end(), 0x00), 0) << name << ": the line was not cut";
    }
}

TEST(TellanProcess, AStandardErrorNobodyReadsCostsOnlyTheRemarks) {
    // Standard error a pipe whose reader is gone: a refusal's remark raises
    // SIGPIPE, which must not end Tellan before the lines after it.
    ScratchDirectory scratch;
    RegisterObserver observer {scratch / "reg"};
    ProcessOptions options = consoleProgram(scratch / "reg");
    // The pipe's reader has ended before Tellan starts.
    options.arguments = {"-c", R"(exec 4> >(exit 0); wait $! && exec "$0" 2>&4 4>&-)", tellan.string()};
    Process sender {"/bin/bash", options};
    // The line after the refused one long enough (0.6 s) that an observer
    // held off by a busy machine still sees some of it.
    const std::string after(30, 'z');
    sender.write("one\n" + std::string(128, 'x') + "\n" + after + "\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(10s), 0);
    std::vector<std::uint8_t> expected = framesOf("one");
    const auto last = framesOf(after);
    expected.insert(expected.end(), last.begin(), last.end());
    expectFrames(observer, expected);
    const auto values = observer.values();
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](std::uint8_t v) { return (v & 0x7F) == 'z'; }))
        << "the line after the refused one did not go out";
}

} // namespace
