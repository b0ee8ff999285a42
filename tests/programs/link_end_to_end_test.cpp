// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Both built programs as processes on one register file, on the console.
#include "tests/support/process.h"
#include "tests/support/virtual_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace strobelink::testing;

namespace {

const std::filesystem::path tellan = binaryDirectory() / "Tellan";
const std::filesystem::path harkel = binaryDirectory() / "Harkel";

// Harkel is up once it catches signals and then reads the register twice
// (the first may be its opening read): its ticks have begun. A line sent from
// then on reaches it from its head.
void waitUntilWatching(Process &receiver, const std::filesystem::path &linkRegister) {
    ASSERT_TRUE(receiver.waitUntilCatching(SIGTERM, 10s)) << receiver.errors();
    ASSERT_TRUE(waitForReads(linkRegister, 2, 10s)) << "Harkel does not read its register";
}

// Polls the register file until it holds a value that `wanted` accepts.
template <typename Wanted>
bool waitForTheRegister(const std::filesystem::path &linkRegister, Wanted wanted, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            std::ifstream in {linkRegister, std::ios::binary};
            const int value = in.get();
            return value != std::char_traits<char>::eof() && wanted(static_cast<std::uint8_t>(value));
        },
        timeout);
}

// Polls the register file until a sender has begun a line on it.
bool waitForASender(const std::filesystem::path &linkRegister, std::chrono::milliseconds timeout) {
    const auto begun = [](std::uint8_t value) { return value != 0x80; };
    return waitForTheRegister(linkRegister, begun, timeout);
}

// Polls the register file until a sender of `line` is past its first
// `count` characters: the register shows a character that is not among them.
bool waitForASenderPast(const std::filesystem::path &linkRegister, const std::string &line, std::size_t count,
                        std::chrono::milliseconds timeout) {
    const std::string head = line.substr(0, count);
    return waitForTheRegister(
        linkRegister,
        [&head](std::uint8_t value) {
            const char character = static_cast<char>(value & 0x7F);
            return character != 0 && head.find(character) == std::string::npos;
        },
        timeout);
}

// Starts a Tellan on `line` and ends it by `signal` once it is past the
// line's head.
void endASenderMidLine(const std::filesystem::path &linkRegister, const std::string &line, int signal) {
    Process doomed {tellan, consoleProgram(linkRegister, Input::pipe)};
    doomed.write(line + "\n");
    ASSERT_TRUE(waitForASenderPast(linkRegister, line, 7, 10s));
    doomed.signal(signal);
    EXPECT_EQ(doomed.wait(5s), 128 + signal);
}

// The numbers of the lines Harkel said may be incomplete, and the longest
// gap between its reads that it gave as the reason.
struct Remarks {
    std::set<std::size_t> lines;
    std::set<std::size_t> afterMissingLines; // lines may be missing before these
    int longestGapMs = 0;
};

Remarks remarksIn(const std::string &errors) {
    static const std::regex remark {R"(Harkel: line (\d+) may be incomplete: (.*))"};
    static const std::regex gap {R"(reads (\d+) ms apart)"};
    Remarks remarks;
    for (const std::string &line : splitLines(errors)) {
        std::smatch match;
        if (!std::regex_match(line, match, remark)) {
            ADD_FAILURE() << "not a remark: " << line;
            continue;
        }
        remarks.lines.insert(std::stoul(match[1]));
        if (match[2].str().find("whole lines before it") != std::string::npos)
            remarks.afterMissingLines.insert(std::stoul(match[1]));
        // Every gap named: a line may have a gap between lines and one inside.
        const std::string reasons = match[2];
        for (auto named = std::sregex_iterator(reasons.begin(), reasons.end(), gap); named != std::sregex_iterator();
             ++named)
            remarks.longestGapMs = std::max(remarks.longestGapMs, std::stoi((*named)[1]));
    }
    return remarks;
}

// Harkel's printed line back to its bytes: it doubles a backslash and
// writes any other byte outside printable ASCII as \xHH.
std::string unescaped(std::string_view printed) {
    std::string text;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (printed[i] == '\\' && i + 1 < printed.size() && printed[i + 1] == '\\') {
            text += '\\';
            ++i;
        } else if (printed[i] == '\\' && i + 3 < printed.size() && printed[i + 1] == 'x') {
            text += static_cast<char>(std::stoi(std::string {printed.substr(i + 2, 2)}, nullptr, 16));
            i += 3;
        } else {
            text += printed[i];
        }
    }
    return text;
}

// A busy machine can hold Harkel off long enough to miss a character, or
// a short line whole; it then says so. What it does not remark on must be
// exactly what was sent, and nothing is joined, split, reordered or made up.
TEST(LinkEndToEnd, EveryLineArrivesInOrderWholeUnlessRemarkedOn) {
    ScratchDirectory scratch;
    // The last long enough (0.8 s) that some of it is always seen.
    const std::vector<std::string> lines {"",
                                          "x",
                                          "  spaces at both ends  ",
                                          R"(punctuation !"#$%&'()*+,-./:;<=>?@[\]^_`{|}~ and \\ back\slashes\)",
                                          std::string(127, 'W'),
                                          "Hi",
                                          "and the last line, seen at least in part"};
    Process receiver {harkel, consoleProgram(scratch / "reg", Input::closed)};
    ASSERT_NO_FATAL_FAILURE(waitUntilWatching(receiver, scratch / "reg"));
    Process sender {tellan, consoleProgram(scratch / "reg", Input::pipe)};
    for (const auto &line : lines)
        sender.write(line + "\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(30s), 0);
    // All of them, or fewer where lines went by unseen (said below).
    receiver.waitForLines(lines.size(), 5s);
    receiver.signal(SIGTERM);
    EXPECT_EQ(receiver.wait(10s), 0);
    std::vector<std::string> got;
    for (const std::string &printed : splitLines(receiver.output()))
        got.push_back(unescaped(printed));
    const Remarks remarks = remarksIn(receiver.errors());
    // Each line shown is the next one sent; one remarked on may be part of
    // it, and one after a gap that could hide whole lines part of a later one.
    std::size_t next = 0;
    for (std::size_t shown = 0; shown < got.size(); ++shown) {
        const std::size_t number = shown + 1;
        ASSERT_LT(next, lines.size()) << "more lines shown than sent: " << receiver.output();
        if (!remarks.lines.contains(number)) {
            EXPECT_EQ(got[shown], lines[next]) << "line " << number << " not remarked on";
            ++next;
            continue;
        }
        if (remarks.afterMissingLines.contains(number)) {
            while (next + 1 < lines.size() && !isSubsequence(got[shown], lines[next]))
                ++next;
        }
        EXPECT_TRUE(isSubsequence(got[shown], lines[next])) << "line " << number << ": " << got[shown];
        ++next;
    }
    EXPECT_EQ(next, lines.size()) << "the last line was not shown: " << receiver.output();
}

// Stopped between two lines while a whole line goes by, Harkel cannot show
// it, but says of the next line that lines may be missing before it.
TEST(LinkEndToEnd, ALineSentWhileTheReceiverIsStoppedIsRemarkedOnAtTheNext) {
    ScratchDirectory scratch;
    Process receiver {harkel, consoleProgram(scratch / "reg", Input::closed)};
    // Each Tellan sends its line and ends after its quiet: the line has gone by.
    const auto send = [&](const std::string &line) {
        Process sender {tellan, consoleProgram(scratch / "reg", Input::pipe)};
        sender.write(line + "\n");
        sender.closeInput();
        EXPECT_EQ(sender.wait(30s), 0) << line;
    };
    // Until Harkel, starting, has shown one: then it is watching.
    ASSERT_TRUE(receiver.waitUntilCatching(SIGTERM, 10s));
    for (int tries = 0; tries < 5 && receiver.output().empty(); ++tries)
        send("one");
    ASSERT_TRUE(receiver.waitForLines(1, 10s)) << receiver.output();
    const std::size_t before = splitLines(receiver.output()).size();
    ASSERT_TRUE(receiver.stop());
    send("two");
    receiver.signal(SIGCONT);
    send("three");
    ASSERT_TRUE(receiver.waitForLines(before + 1, 10s)) << receiver.output();
    receiver.signal(SIGTERM);
    EXPECT_EQ(receiver.wait(10s), 0);
    // A busy machine may cost more, said in the remarks: "three" comes
    // right after the lines shown before the stop, whatever else is said.
    const auto got = splitLines(receiver.output());
    ASSERT_EQ(got.size(), before + 1) << receiver.output();
    EXPECT_TRUE(isSubsequence(got.back(), "three")) << got.back();
    EXPECT_THAT(receiver.errors(), ::testing::ContainsRegex("Harkel: line " + std::to_string(before + 1) +
                                                            " may be incomplete: (.*; )?reads [0-9]+ ms apart could "
                                                            "hide whole lines before it"));
}

// Held off for 15 ms, a hold and a half, Harkel still sees each character
// in one of its two phases. The machine may stall Harkel longer than the
// test does; such a try proves nothing and is made again.
TEST(LinkEndToEnd, AReceiverHeldOffFor15MsInsideALineLosesNothing) {
    const std::string line = "The quick brown fox jumps over a lazy dog"; // no character twice in a row
    std::mt19937 random {std::random_device {}()};
    int conclusive = 0;
    for (int attempt = 0; attempt < 8 && conclusive < 2; ++attempt) {
        ScratchDirectory scratch;
        Process receiver {harkel, consoleProgram(scratch / "reg", Input::closed)};
        ASSERT_NO_FATAL_FAILURE(waitUntilWatching(receiver, scratch / "reg"));
        Process sender {tellan, consoleProgram(scratch / "reg", Input::pipe)};
        sender.write(line + "\n");
        sender.closeInput();
        ASSERT_TRUE(waitForASender(scratch / "reg", 10s));
        // A random point inside the line's 0.8 s, after Harkel has seen its head.
        std::this_thread::sleep_for(std::chrono::milliseconds {std::uniform_int_distribution {40, 600}(random)});
        const auto stopped = std::chrono::steady_clock::now();
        receiver.signal(SIGSTOP);
        std::this_thread::sleep_for(15ms);
        receiver.signal(SIGCONT);
        const auto heldOff = std::chrono::steady_clock::now() - stopped;
        EXPECT_EQ(sender.wait(10s), 0);
        ASSERT_TRUE(receiver.waitForLines(1, 5s));
        receiver.signal(SIGTERM);
        EXPECT_EQ(receiver.wait(10s), 0);
        const Remarks remarks = remarksIn(receiver.errors());
        // Held off for longer than the test meant, or at the line's head.
        if (heldOff > 17ms || remarks.longestGapMs >= 20 ||
            receiver.errors().find("its head may be missing") != std::string::npos)
            continue;
        ++conclusive;
        EXPECT_EQ(splitLines(receiver.output()), std::vector<std::string> {line});
        // The remarks it may make on reads 10 to 19 ms apart: a value read
        // again after more than a hold, as when the sender ran late, could
        // be a repeated character; reads at rest before the line could hide
        // a line. Either or both: a busy machine can hold it off at both.
        if (!remarks.lines.empty()) {
            const std::string reason = "reads 1[0-9] ms apart could hide (a character|whole lines before it)";
            EXPECT_THAT(receiver.errors(), ::testing::MatchesRegex("Harkel: line 1 may be incomplete: " + reason +
                                                                   "(; " + reason + ")?\n"));
        }
    }
    if (conclusive == 0)
        GTEST_SKIP() << "the machine held Harkel off for longer than the test's stop in every try";
}

// Started once a line has begun, Harkel says that its head may be missing,
// and shows its tail (or, where it also remarks on a gap, part of it in
// order). A Harkel that starts only after the line has ended sees none of
// it: such a try proves nothing and is made again.
TEST(LinkEndToEnd, AReceiverStartedMidLineShowsItsTail) {
    // The longest line (2.6 s on the wire), for a Harkel slow to start.
    const std::string characters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string line;
    for (std::size_t i = 0; i < 127; ++i)
        line += characters[i % characters.size()];
    bool conclusive = false;
    for (int attempt = 0; attempt < 3 && !conclusive; ++attempt) {
        ScratchDirectory scratch;
        Process sender {tellan, consoleProgram(scratch / "reg", Input::pipe)};
        sender.write(line + "\n");
        ASSERT_TRUE(waitForASender(scratch / "reg", 10s));
        Process receiver {harkel, consoleProgram(scratch / "reg", Input::null)};
        sender.closeInput();
        EXPECT_EQ(sender.wait(10s), 0);
        ASSERT_TRUE(receiver.waitUntilCatching(SIGINT, 10s)) << receiver.errors();
        receiver.waitForLines(1, 5s); // none if it started after the line
        receiver.signal(SIGINT);
        EXPECT_EQ(receiver.wait(10s), 0);
        const auto got = splitLines(receiver.output());
        if (got.empty() || got[0].empty())
            continue; // started after the line, or on its terminator
        conclusive = true;
        ASSERT_EQ(got.size(), 1u) << receiver.output();
        EXPECT_THAT(receiver.errors(),
                    ::testing::StartsWith("Harkel: line 1 may be incomplete: its head may be missing"));
        if (remarksIn(receiver.errors()).longestGapMs == 0)
            EXPECT_TRUE(line.ends_with(got[0])) << got[0];
        else
            EXPECT_TRUE(isSubsequence(got[0], line)) << got[0];
    }
    if (!conclusive)
        GTEST_SKIP() << "Harkel started after the line had ended in every try";
}

TEST(LinkEndToEnd, ASenderKilledMidLineLeavesTheReceiverResponsive) {
    const std::string line = "This line never ends, for its sender is killed";
    ScratchDirectory scratch;
    Process receiver {harkel, consoleProgram(scratch / "reg", Input::closed)};
    ASSERT_NO_FATAL_FAILURE(waitUntilWatching(receiver, scratch / "reg"));
    ASSERT_NO_FATAL_FAILURE(endASenderMidLine(scratch / "reg", line, SIGKILL));
    // What had arrived is shown once the receiver's wait runs out, remarked on.
    ASSERT_TRUE(receiver.waitForLines(1, 5s));
    const auto partial = splitLines(receiver.output())[0];
    Remarks remarks = remarksIn(receiver.errors());
    EXPECT_TRUE(remarks.lines.contains(1)) << partial;
    if (remarks.longestGapMs == 0) {
        EXPECT_TRUE(line.starts_with(partial)) << partial;
        EXPECT_GE(partial.size(), 8u) << partial;
    } else
        EXPECT_TRUE(isSubsequence(partial, line)) << partial;

    Process next {tellan, consoleProgram(scratch / "reg", Input::pipe)};
    next.write("Hi again\n");
    next.closeInput();
    EXPECT_EQ(next.wait(10s), 0);
    ASSERT_TRUE(receiver.waitForLines(2, 5s)) << receiver.output();
    // A busy machine may cost it a character, which it then remarks on.
    const auto again = splitLines(receiver.output())[1];
    if (remarksIn(receiver.errors()).lines.contains(2))
        EXPECT_TRUE(isSubsequence(again, "Hi again")) << again;
    else
        EXPECT_EQ(again, "Hi again");

    // And it still ends when told to.
    receiver.signal(SIGTERM);
    EXPECT_EQ(receiver.wait(10s), 0);
}

// A register found off rest when Harkel starts (a port's latch after boot, a
// sender killed long ago) that never moves while it watches is no line. A
// Tellan that finds it so puts it at rest, then sends: Harkel shows that line
// alone, whether the Tellan comes while Harkel still waits on the value or
// once it has stood longer than a sender may keep quiet (0.5 s).
TEST(LinkEndToEnd, ARegisterFoundOffRestThatNeverMovesIsNoLine) {
    for (const auto tellanAfter : {0ms, 600ms}) {
        SCOPED_TRACE("Tellan started " + std::to_string(tellanAfter.count()) + " ms after Harkel was watching");
        ScratchDirectory scratch;
        {
            std::ofstream {scratch / "reg", std::ios::binary}.put('\x04');
            std::filesystem::permissions(scratch / "reg",
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        Process receiver {harkel, consoleProgram(scratch / "reg", Input::null)};
        ASSERT_NO_FATAL_FAILURE(waitUntilWatching(receiver, scratch / "reg"));
        // Not a guess at how long anything takes: the case itself, a Tellan
        // started so long after Harkel's first look.
        std::this_thread::sleep_for(tellanAfter);
        Process sender {tellan, consoleProgram(scratch / "reg", Input::pipe)};
        sender.write("Hi\n");
        sender.closeInput();
        EXPECT_EQ(sender.wait(10s), 0) << sender.errors();
        ASSERT_TRUE(receiver.waitForLines(1, 10s)) << receiver.errors();
        receiver.signal(SIGTERM);
        EXPECT_EQ(receiver.wait(10s), 0);
        const auto got = splitLines(receiver.output());
        ASSERT_EQ(got.size(), 1u) << receiver.output();
        // A busy machine may cost it a character, which it then remarks on.
        if (remarksIn(receiver.errors()).lines.contains(1))
            EXPECT_TRUE(isSubsequence(got[0], "Hi")) << got[0];
        else
            EXPECT_EQ(got[0], "Hi");
    }
}

// A sender that dies mid-line: one that crashes puts the register at rest at
// once; a killed one leaves it mid-line, and the next sender, started at
// once, puts it at rest before the receiver's wait runs out (unless the
// machine starts that sender late: the wait then runs out).
struct Death {
    const char *name;
    int signal;
    const char *remark; // a regular expression
};

void PrintTo(const Death &death, std::ostream *out) { *out << death.name; }

class LinkEndToEndDeath : public ::testing::TestWithParam<Death> {};

TEST_P(LinkEndToEndDeath, ALineCutByASenderThatDiedIsRemarkedOn) {
    const Death &death = GetParam();
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789 and on and on and on";
    // Held off across the sender's end for 20 ms or more, Harkel may take
    // the rest for a terminator it missed and the line for a whole one: it
    // cannot tell. Such a try is made again; a Harkel that never remarks on
    // the cut line fails.
    bool remarked = false;
    for (int attempt = 0; attempt < 3 && !remarked; ++attempt) {
        ScratchDirectory scratch;
        Process receiver {harkel, consoleProgram(scratch / "reg", Input::closed)};
        ASSERT_NO_FATAL_FAILURE(waitUntilWatching(receiver, scratch / "reg"));
        ASSERT_NO_FATAL_FAILURE(endASenderMidLine(scratch / "reg", line, death.signal));
        Process next {tellan, consoleProgram(scratch / "reg", Input::pipe)};
        next.write("Hi again\n");
        next.closeInput();
        EXPECT_EQ(next.wait(10s), 0);
        ASSERT_TRUE(receiver.waitForLines(2, 5s)) << receiver.output();
        receiver.signal(SIGTERM);
        EXPECT_EQ(receiver.wait(10s), 0);
        const auto got = splitLines(receiver.output());
        ASSERT_EQ(got.size(), 2u) << receiver.output();
        EXPECT_LT(got[0].size(), line.size());
        EXPECT_TRUE(isSubsequence(got[0], line)) << got[0];
        const Remarks remarks = remarksIn(receiver.errors());
        if (!remarks.lines.contains(2)) {
            EXPECT_EQ(got[1], "Hi again");
        }
        remarked = remarks.lines.contains(1);
        // Held off across the sender's end, Harkel can only say that it was.
        if (remarked && remarks.longestGapMs < 10) {
            EXPECT_THAT(receiver.errors(),
                        ::testing::ContainsRegex(std::string {"line 1 may be incomplete: .*"} + death.remark));
        }
    }
    EXPECT_TRUE(remarked) << "the cut line was not remarked on in three tries";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LinkEndToEndDeath,
    ::testing::Values(Death {"Segv", SIGSEGV, "the register went to rest too soon for a terminator"},
                      Death {"Abrt", SIGABRT, "the register went to rest too soon for a terminator"},
                      Death {"KillThenANewSender", SIGKILL,
                             "(the register went to rest too soon for a terminator|the sender went quiet)"}),
    [](const auto &info) { return std::string {info.param.name}; });

// Two senders at once: each that finds the link mid-line takes it back to
// rest, and both write. What Harkel does not remark on is one of the lines
// sent, or the tail of one, never a mix of the two: a sender held off
// mid-line while the other sends a whole line resumes after that line's rest,
// and its tail then looks like a line of its own to any receiver.
TEST(LinkEndToEnd, TwoSendersAtOnceGiveNoUnremarkedMixedLine) {
    const std::set<std::string> sent {"first", "second"};
    ScratchDirectory scratch;
    Process receiver {harkel, consoleProgram(scratch / "reg", Input::closed)};
    ASSERT_NO_FATAL_FAILURE(waitUntilWatching(receiver, scratch / "reg"));
    for (int round = 0; round < 3; ++round) {
        Process one {tellan, consoleProgram(scratch / "reg", Input::pipe)};
        Process other {tellan, consoleProgram(scratch / "reg", Input::pipe)};
        one.write("first\n");
        other.write("second\n");
        one.closeInput();
        other.closeInput();
        EXPECT_EQ(one.wait(10s), 0);
        EXPECT_EQ(other.wait(10s), 0);
    }
    // A line each round at least; one still in flight is cut, and remarked on.
    EXPECT_TRUE(receiver.waitForLines(3, 10s)) << receiver.output();
    receiver.signal(SIGTERM);
    EXPECT_EQ(receiver.wait(10s), 0);
    const auto got = splitLines(receiver.output());
    const Remarks remarks = remarksIn(receiver.errors());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (!remarks.lines.contains(i + 1)) {
            EXPECT_TRUE(
                std::any_of(sent.begin(), sent.end(), [&](const std::string &line) { return line.ends_with(got[i]); }))
                << "line " << i + 1 << " \"" << got[i] << "\" not remarked on";
        }
    }
}

} // namespace
