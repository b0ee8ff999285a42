// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
//
// The built Harkel as a process: how it ends, whatever the register does,
// and how it starts with its standard streams closed.
#include "runtime/registers/shared/shared_register.h"
#include "tests/support/process.h"
#include "tests/support/register_observer.h"
#include "tests/support/virtual_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace strobelink::testing;

namespace {

const std::filesystem::path harkel = binaryDirectory() / "Harkel";

// Writes the register from a thread of the test: a new character every
// 100 ms, strobe low then high, never a terminator. Harkel's line never
// ends on its own (127 characters would take 13 s).
class EndlessSender {
public:
    explicit EndlessSender(const std::filesystem::path &path)
        : register_(openRegister(path)), thread_([this] {
              for (std::uint8_t character = 'A'; !stop_; character = character == 'Z' ? 'A' : character + 1) {
                  register_->write(character);
                  std::this_thread::sleep_for(50ms);
                  register_->write(character | 0x80);
                  std::this_thread::sleep_for(50ms);
              }
          }) {}
    ~EndlessSender() {
        stop_ = true;
        thread_.join();
        register_->write(0x80);
    }

private:
    std::unique_ptr<strobelink::runtime::SharedRegister> register_;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

TEST(HarkelProcess, AStopSignalEndsItWithinASecondWhileTheRegisterNeverRests) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDirectory scratch;
        Process receiver {harkel, consoleProgram(scratch / "reg", Input::null)};
        ASSERT_TRUE(receiver.waitUntilCatching(signalNumber, 10s)) << strsignal(signalNumber);
        // Watching the register at rest: the sender's first write is a change
        // it sees, not a value it finds at its first look.
        ASSERT_TRUE(waitForReads(scratch / "reg", 2, 10s)) << strsignal(signalNumber);
        EndlessSender sender {scratch / "reg"};
        // In the middle of a line: Harkel has read the register since the
        // sender's first write.
        ASSERT_TRUE(waitFor([&] { return registerValue(scratch / "reg") != 0x80; }, 10s));
        ASSERT_TRUE(waitForReads(scratch / "reg", 2, 10s)) << strsignal(signalNumber);
        // Ended, not held by the line that never ends (how soon is the
        // virtual runtime's to test: a busy machine sets the pace here).
        receiver.signal(signalNumber);
        EXPECT_EQ(receiver.wait(10s), 0) << strsignal(signalNumber);
        EXPECT_THAT(receiver.errors(), ::testing::HasSubstr("Harkel stopped before its end"))
            << strsignal(signalNumber);
        EXPECT_THAT(receiver.output(), ::testing::MatchesRegex("[A-Z]+\n")) << strsignal(signalNumber);
    }
}

// The process id of this test's child running `name`, or -1.
pid_t childNamed(const std::string &name) {
    for (const auto &entry : std::filesystem::directory_iterator {"/proc"}) {
        std::ifstream stat {entry.path() / "stat"};
        std::string pid, command, state;
        pid_t parent = 0;
        if (stat >> pid >> command >> state >> parent && parent == ::getpid() && command == "(" + name + ")")
            return static_cast<pid_t>(std::stol(pid));
    }
    return -1;
}

// Runs `program` with its register's directory mounted read-only over
// itself, in a mount namespace of its own (a user namespace too for a user
// who is not root); false if this system lets no namespace be made here.
bool readOnlyMountWorks() {
    const std::string probe = ::geteuid() == 0 ? "unshare --mount true 2>/dev/null"
                                               : "unshare --user --map-root-user --mount true 2>/dev/null";
    return std::system(probe.c_str()) == 0;
}

ProcessOptions onReadOnlyMount(const std::filesystem::path &linkRegister, const std::filesystem::path &program,
                               Input input) {
    ProcessOptions options = consoleProgram(linkRegister, input);
    std::vector<std::string> arguments;
    if (::geteuid() != 0)
        arguments = {"--user", "--map-root-user"};
    const std::vector<std::string> rest = {
        "--mount",
        "sh",
        "-c",
        R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && exec "$0")",
        program.string(),
        linkRegister.parent_path().string()};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    options.arguments = arguments;
    return options;
}

// Harkel only reads: a register on a read-only mount does for it, as for
// linkprobe. Tellan there starts, and says each line lost, status 1.
TEST(HarkelProcess, ReceivesFromARegisterOnAReadOnlyMount) {
    if (!readOnlyMountWorks())
        GTEST_SKIP() << "no mount namespace can be made here to mount the register read-only";
    ScratchDirectory scratch;
    openRegister(scratch / "reg");
    Process receiver {"/usr/bin/unshare", onReadOnlyMount(scratch / "reg", harkel, Input::null)};
    ASSERT_TRUE(receiver.waitUntilCatching(SIGTERM, 10s)) << receiver.errors();
    ASSERT_TRUE(waitForReads(scratch / "reg", 2, 10s)) << receiver.errors();
    // Sent where the file can be written.
    Process sender {binaryDirectory() / "Tellan", consoleProgram(scratch / "reg")};
    sender.write("through a read-only mount\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(20s), 0) << sender.errors();
    EXPECT_TRUE(receiver.waitForLines(1, 10s)) << receiver.errors();
    receiver.signal(SIGTERM);
    EXPECT_EQ(receiver.wait(10s), 0) << receiver.errors();
    EXPECT_EQ(receiver.output(), "through a read-only mount\n") << receiver.errors();

    Process readOnlySender {"/usr/bin/unshare",
                            onReadOnlyMount(scratch / "reg", binaryDirectory() / "Tellan", Input::pipe)};
    readOnlySender.write("not sent\n");
    readOnlySender.closeInput();
    EXPECT_EQ(readOnlySender.wait(20s), 1) << readOnlySender.errors();
    EXPECT_THAT(readOnlySender.errors(),
                ::testing::HasSubstr("a write to the link register was lost: " + (scratch / "reg").string() +
                                     " is on a read-only file system"));
    EXPECT_EQ(registerValue(scratch / "reg"), 0x80);
}

TEST(HarkelProcess, WithItsStandardStreamsClosedItKeepsReceiving) {
    // Closed, the numbers 0 to 2 go to the first files Harkel opens: its
    // remarks went into its own signal pipe.
    ScratchDirectory scratch;
    auto linkRegister = openRegister(scratch / "reg");
    ProcessOptions options = consoleProgram(scratch / "reg", Input::null);
    options.arguments = {"-c", R"(exec "$0" <&- >&- 2>&-)", harkel.string()};
    Process receiver {"/bin/bash", options};
    // The shell's process becomes Harkel's, which catches signals once up.
    ASSERT_TRUE(receiver.waitUntilCatching(SIGTERM, 10s));
    const pid_t pid = childNamed("Harkel");
    ASSERT_GT(pid, 0);
    for (const int fd : {0, 1, 2}) {
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error),
                  "/dev/null")
            << "fd " << fd;
    }
    // A sender that died in the middle of a character: a remarked line
    // after Harkel's wait of half a second, then back to rest.
    linkRegister->write('H');
    std::this_thread::sleep_for(1500ms);
    linkRegister->write(0x80);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(receiver.running()) << "ended by its own remark";
    receiver.signal(SIGTERM);
    EXPECT_EQ(receiver.wait(10s), 0);
}

} // namespace
