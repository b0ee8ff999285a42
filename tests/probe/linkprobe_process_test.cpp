// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// linkprobe as a process: its options, its hands-off reading, and a string
// from the built sender traced, decoded and read back from the dump by sigrok.
#include "tests/support/process.h"
#include "tests/support/virtual_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace strobelink::testing;

namespace {

const std::filesystem::path linkprobe = binaryDirectory() / "linkprobe";
const std::filesystem::path tellan = binaryDirectory() / "Tellan";

ProcessOptions onRegister(const std::filesystem::path &linkRegister, std::vector<std::string> arguments,
                          Input input = Input::null) {
    ProcessOptions options;
    options.arguments = std::move(arguments);
    options.environment = {
        {"STROBELINK_UI", "console"}, {"STROBELINK_PORT", linkRegister.string()}, {"STROBELINK_DEBUG", std::nullopt}};
    options.input = input;
    return options;
}

// Owner-only, as a register must be, whatever the umask.
void writeRegister(const std::filesystem::path &path, std::uint8_t value) {
    std::ofstream{path, std::ios::binary}.put(static_cast<char>(value));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::uint8_t readRegister(const std::filesystem::path &path) {
    std::ifstream in{path, std::ios::binary};
    return static_cast<std::uint8_t>(in.get());
}

struct OptionCase {
    const char *name;
    std::vector<std::string> arguments;
    int status;
    std::string stdoutHas; // empty: standard output stays empty
    std::string stderrHas; // likewise
};

void expectHolds(const std::string &text, const std::string &wanted) {
    if (wanted.empty())
        EXPECT_EQ(text, "");
    else
        EXPECT_NE(text.find(wanted), std::string::npos) << text;
}

void PrintTo(const OptionCase &c, std::ostream *out) { *out << c.name; }

class LinkprobeOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(LinkprobeOptions, FollowTheUsualConventions) {
    const OptionCase &c = GetParam();
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    Process probe{linkprobe, onRegister(scratch / "reg", c.arguments)};
    EXPECT_EQ(probe.wait(20s), c.status) << probe.errors();
    expectHolds(probe.output(), c.stdoutHas);
    expectHolds(probe.errors(), c.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkprobeOptions,
    ::testing::Values(
        OptionCase{"Help", {"--help"}, 0, "--duration SECONDS", ""},
        OptionCase{"DurationEndsARun", {"--duration", "0.2"}, 0, "   0.000000  0x80  strobe high", "reads in"},
        OptionCase{"UnknownOption", {"--bogus"}, 2, "", "--bogus"}, OptionCase{"StrayArgument", {"now"}, 2, "", "now"},
        OptionCase{"DurationWithoutValue", {"--duration"}, 2, "", "--duration"},
        OptionCase{"ZeroDuration", {"--duration", "0"}, 2, "", "above 0"},
        OptionCase{"WordForDuration", {"--duration", "soon"}, 2, "", "above 0"},
        OptionCase{"NotANumberDuration", {"--duration", "nan"}, 2, "", "above 0"},
        OptionCase{"TsvRows", {"--duration", "0.2", "--format", "tsv"}, 0, "change\t0.000000\t0x80\t1\n", "reads in"},
        OptionCase{"UnknownFormat", {"--duration", "1", "--format", "csv"}, 2, "", "--format"},
        OptionCase{"UnwritableDump",
                   {"--duration", "1", "--vcd", "/nonexistent/trace.vcd"},
                   1,
                   "",
                   "cannot write /nonexistent/trace.vcd"}),
    [](const ::testing::TestParamInfo<OptionCase> &info) { return info.param.name; });

std::string contents(const std::filesystem::path &file) {
    std::ifstream in{file, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// The probe only reads: it creates no register, fills no empty one, and
// watches one it may only read.
TEST(Linkprobe, AMissingRegisterIsAFailureAndNothingIsCreated) {
    ScratchDirectory scratch;
    Process probe{linkprobe, onRegister(scratch / "reg", {"--duration", "1"})};
    EXPECT_EQ(probe.wait(20s), 1);
    EXPECT_NE(probe.errors().find("does not exist"), std::string::npos) << probe.errors();
    EXPECT_FALSE(std::filesystem::exists(scratch / "reg"));
}

TEST(Linkprobe, WatchesARegisterItMayOnlyRead) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0xc8);
    std::filesystem::permissions(scratch / "reg", std::filesystem::perms::owner_read);
    Process probe{linkprobe, onRegister(scratch / "reg", {"--duration", "0.2"})};
    EXPECT_EQ(probe.wait(20s), 0) << probe.errors();
    const auto lines = splitLines(probe.output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "   0.000000  0xc8  strobe high");
}

TEST(Linkprobe, LeavesAnEmptyRegisterEmpty) {
    ScratchDirectory scratch;
    std::ofstream created{scratch / "reg"};
    std::filesystem::permissions(scratch / "reg", std::filesystem::perms::owner_read);
    Process probe{linkprobe, onRegister(scratch / "reg", {"--duration", "0.2"})};
    EXPECT_EQ(probe.wait(20s), 0) << probe.errors();
    EXPECT_EQ(probe.output(), "   0.000000  0x80  strobe high\n");
    EXPECT_EQ(std::filesystem::file_size(scratch / "reg"), 0u);
}

TEST(Linkprobe, KeepsAnOldDumpWhenItCannotWatch) {
    ScratchDirectory scratch;
    std::ofstream{scratch / "trace.vcd"} << "an earlier trace\n";
    Process probe{linkprobe,
                  onRegister(scratch / "reg", {"--duration", "1", "--vcd", (scratch / "trace.vcd").string()})};
    EXPECT_EQ(probe.wait(20s), 1);
    EXPECT_EQ(contents(scratch / "trace.vcd"), "an earlier trace\n");
}

TEST(Linkprobe, AnUnusableRegisterIsAFailure) {
    ScratchDirectory scratch;
    Process probe{linkprobe, onRegister(scratch.path(), {"--duration", "1"})};
    EXPECT_EQ(probe.wait(20s), 1);
    EXPECT_NE(probe.errors().find("cannot open the link register"), std::string::npos) << probe.errors();
}

// Started on a strobe left low by a dead sender: it shows the character as a
// string whose head may be missing, ended once the edge timeout passes, and
// leaves the byte be.
TEST(Linkprobe, ReadsAStuckRegisterWithoutWritingIt) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x48);
    Process probe{linkprobe, onRegister(scratch / "reg", {"--duration", "1.5"})};
    EXPECT_EQ(probe.wait(30s), 0) << probe.errors();
    // A busy machine may hold the probe off between two reads; it then says
    // so among the reasons.
    const auto lines = splitLines(probe.output());
    ASSERT_EQ(lines.size(), 2u) << probe.output();
    EXPECT_EQ(lines[0], "   0.000000  0x48  strobe low   'H'");
    EXPECT_THAT(lines[1], ::testing::MatchesRegex(R"(   0\.500000  string "H" \(may be incomplete: its head may be )"
                                                  R"(missing; (reads [0-9]+ ms apart could hide a character; )?)"
                                                  R"(the sender went quiet\))"));
    EXPECT_EQ(readRegister(scratch / "reg"), 0x48);
}

std::vector<std::string> splitFields(const std::string &row) {
    std::vector<std::string> fields;
    std::istringstream in{row};
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    if (row.ends_with('\t'))
        fields.emplace_back();
    return fields;
}

// The same run as rows: the string's fields, and the reads as the last row.
TEST(Linkprobe, WritesTabSeparatedRowsOnRequest) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x48);
    Process probe{linkprobe, onRegister(scratch / "reg", {"--duration", "1.5", "--format", "tsv"})};
    EXPECT_EQ(probe.wait(30s), 0) << probe.errors();
    const auto rows = splitLines(probe.output());
    ASSERT_EQ(rows.size(), 3u) << probe.output();
    EXPECT_EQ(rows[0], "change\t0.000000\t0x48\t0");
    EXPECT_THAT(rows[1],
                ::testing::StartsWith("string\t0.000000\t0.500000\tsender-quiet\t1\tH\tits head may be missing; "));
    const auto reads = splitFields(rows[2]);
    ASSERT_EQ(reads.size(), 5u) << rows[2];
    EXPECT_EQ(reads[0], "reads");
    EXPECT_GT(std::stoull(reads[1]), 100u) << rows[2];
    EXPECT_NEAR(std::stod(reads[2]), 1.5, 0.5) << rows[2];
    EXPECT_EQ(readRegister(scratch / "reg"), 0x48);
}

// A sender that crashes while it holds its first write: its end puts the
// register at rest at once. The probe's row says the string may not be the
// one sent, and why.
TEST(Linkprobe, RemarksInItsRowsOnAStringCutByARest) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    Process probe{linkprobe, onRegister(scratch / "reg", {"--duration", "60", "--format", "tsv"})};
    ASSERT_TRUE(probe.waitForLines(1, 10s)) << probe.errors();
    {
        // Written in place, as a sender does: the register is never empty.
        const int fd = ::open((scratch / "reg").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::uint8_t low = 0x48, rest = 0x80;
        EXPECT_EQ(::pwrite(fd, &low, 1, 0), 1);
        std::this_thread::sleep_for(100ms); // long enough that the probe sees it
        EXPECT_EQ(::pwrite(fd, &rest, 1, 0), 1);
        ::close(fd);
    }
    ASSERT_TRUE(probe.waitForLines(4, 10s)) << probe.output();
    probe.signal(SIGINT);
    EXPECT_EQ(probe.wait(10s), 0) << probe.errors();
    std::vector<std::string> string;
    for (const std::string &row : splitLines(probe.output()))
        if (row.starts_with("string\t"))
            string = splitFields(row);
    ASSERT_EQ(string.size(), 7u) << probe.output();
    EXPECT_EQ(string[4], "1");
    EXPECT_EQ(string[5], "H");
    EXPECT_THAT(string[6], ::testing::HasSubstr("the register went to rest too soon for a terminator"));
}

std::optional<std::filesystem::path> findOnPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::istringstream directories{path != nullptr ? path : ""};
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::filesystem::path candidate = std::filesystem::path{directory} / program;
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

const std::string parallelDecoder = "parallel:clk=strobe:d0=d0:d1=d1:d2=d2:d3=d3:d4=d4:d5=d5:d6=d6:clock_edge=falling";

// The items sigrok's parallel decoder reported, in hex.
std::vector<std::string> parallelItems(const std::string &sigrokOutput) {
    std::vector<std::string> items;
    for (const std::string &line : splitLines(sigrokOutput)) {
        if (line.starts_with("parallel-1: "))
            items.push_back(line.substr(12));
    }
    return items;
}

// Runs sigrok's parallel decoder, clocked by the strobe, over a dump; returns
// the items it reports, in hex. Debian's sigrok-cli may abort while it exits,
// after its output: only that output counts.
std::vector<std::string> sigrokItems(const std::filesystem::path &sigrok, const std::filesystem::path &vcd) {
    ProcessOptions options;
    options.arguments = {"-I", "vcd", "-i", vcd.string(), "-P", parallelDecoder, "-A", "parallel=items"};
    options.input = Input::null;
    Process decoder{sigrok, options};
    decoder.wait(60s);
    return parallelItems(decoder.output());
}

std::chrono::microseconds lineTime(const std::string &line) {
    const double seconds = std::stod(line);
    return std::chrono::microseconds{std::llround(seconds * 1e6)};
}

std::chrono::microseconds monotonicClock() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds{now.tv_sec} +
           std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds{now.tv_nsec});
}

// With --monotonic the times are the system's monotonic clock, so the start
// lies between two readings of it taken around the probe's run.
TEST(Linkprobe, PrintsMonotonicClockTimesOnRequest) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    const auto before = monotonicClock();
    Process probe{linkprobe, onRegister(scratch / "reg", {"--duration", "0.2", "--monotonic"})};
    EXPECT_EQ(probe.wait(20s), 0) << probe.errors();
    const auto after = monotonicClock();
    const auto lines = splitLines(probe.output());
    ASSERT_EQ(lines.size(), 1u) << probe.output();
    EXPECT_TRUE(lines[0].ends_with("  0x80  strobe high")) << lines[0];
    const auto start = lineTime(lines[0]);
    EXPECT_GE(start, before) << lines[0];
    EXPECT_LE(start, after) << lines[0];
}

TEST(Linkprobe, TracesDecodesAndDumpsAStringFromTheSender) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    Process probe{linkprobe,
                  onRegister(scratch / "reg", {"--duration", "60", "--vcd", (scratch / "trace.vcd").string()})};
    ASSERT_TRUE(probe.waitForLines(1, 10s)) << probe.errors();
    Process sender{tellan, onRegister(scratch / "reg", {}, Input::pipe)};
    sender.write("Hi\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(30s), 0) << sender.errors();
    ASSERT_TRUE(probe.waitForLines(8, 10s)) << probe.output();
    probe.signal(SIGINT);
    EXPECT_EQ(probe.wait(10s), 0) << probe.errors();

    const auto lines = splitLines(probe.output());
    const std::vector<std::string> expected{
        "0x80  strobe high", "0x48  strobe low   'H'",       "0xc8  strobe high", "0x69  strobe low   'i'",
        "0xe9  strobe high", R"(0x00  strobe low   '\x00')", R"(string "Hi")",    "0x80  strobe high"};
    ASSERT_EQ(lines.size(), expected.size()) << probe.output();
    const std::regex timeThenRest{R"( *\d+\.\d{6}  (.*))"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, timeThenRest)) << lines[i];
        EXPECT_EQ(match[1], expected[i]);
    }
    // Five holds of 10 ms lie between the first write and the last; a probe
    // held up on a busy machine stamps the first late, so allow for much less.
    const auto span = lineTime(lines.back()) - lineTime(lines[1]);
    EXPECT_GT(span, 10ms);
    EXPECT_LT(span, 5s);

    const std::optional<std::filesystem::path> sigrok = findOnPath("sigrok-cli");
    if (!sigrok)
        GTEST_SKIP() << "sigrok-cli is not installed: the dump is not read back";
    EXPECT_EQ(sigrokItems(*sigrok, scratch / "trace.vcd"), (std::vector<std::string>{"48", "69"}));
}

std::string readText(const std::filesystem::path &path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// The dump's last time step, in microseconds; -1 before the first.
long long lastTimeStep(const std::string &dump) {
    long long last = -1;
    for (const std::string &line : splitLines(dump)) {
        if (line.starts_with('#'))
            last = std::stoll(line.substr(1));
    }
    return last;
}

std::size_t countLines(const std::string &text, const std::string &wanted) {
    const auto lines = splitLines(text);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), wanted));
}

// A shell pipeline run on the test's register; "$1" is the probe.
Process pipeline(const std::filesystem::path &linkRegister, const std::string &script,
                 std::vector<std::string> arguments) {
    std::vector<std::string> all{"-c", script, "pipeline", linkprobe.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return Process{"/bin/bash", onRegister(linkRegister, all)};
}

// `linkprobe --vcd - | sigrok-cli -I vcd -i -` decodes the line sent, and the
// dump reaches the pipe while the probe runs: each change at once, and time
// moving on while the link is quiet. The text trace goes to standard error.
TEST(Linkprobe, StreamsTheDumpThroughAPipeAsItHappens) {
    const std::optional<std::filesystem::path> sigrok = findOnPath("sigrok-cli");
    if (!sigrok)
        GTEST_SKIP() << "sigrok-cli is not installed";
    ScratchDirectory scratch;
    const std::filesystem::path seen = scratch / "seen.vcd"; // what passed through the pipe
    writeRegister(scratch / "reg", 0x80);
    Process probe = pipeline(scratch / "reg",
                             R"("$1" --vcd - --duration 20 | tee "$2" | "$3" -I vcd -i - -P "$4" -A parallel=items;)"
                             R"( echo "linkprobe ended with ${PIPESTATUS[0]}" >&2)",
                             {seen.string(), sigrok->string(), parallelDecoder});
    const auto waitFor = [&](auto ready, std::chrono::milliseconds timeout) {
        for (auto waited = 0ms; waited < timeout && !ready(); waited += 50ms)
            std::this_thread::sleep_for(50ms);
        return ready();
    };
    ASSERT_TRUE(waitFor([&] { return probe.errors().find("0x80  strobe high") != std::string::npos; }, 10s))
        << probe.errors();
    // The header and the starting values reach the pipe at once (tee may lag a little).
    EXPECT_TRUE(waitFor([&] { return readText(seen).find("$dumpvars") != std::string::npos; }, 5s)) << readText(seen);

    Process sender{tellan, onRegister(scratch / "reg", {}, Input::pipe)};
    sender.write("Hi\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(30s), 0) << sender.errors();
    // Strobe high at the start, then falls for 'H', 'i' and the terminator
    // and rises after each: all in the pipe long before the probe's 20 s are up.
    ASSERT_TRUE(waitFor([&] { return countLines(readText(seen), "1s") == 4; }, 5s)) << readText(seen);
    EXPECT_EQ(countLines(readText(seen), "0s"), 3u);
    EXPECT_TRUE(probe.running());
    const long long before = lastTimeStep(readText(seen));
    std::this_thread::sleep_for(500ms);
    const long long after = lastTimeStep(readText(seen));
    // About 500 ms on; a busy machine may hold the probe off for a while.
    EXPECT_GT(after - before, 200000) << before << " then " << after;
    EXPECT_TRUE(probe.running());

    EXPECT_EQ(probe.wait(60s), 0) << probe.errors();
    EXPECT_EQ(parallelItems(probe.output()), (std::vector<std::string>{"48", "69"}));
    EXPECT_NE(probe.errors().find(R"(string "Hi")"), std::string::npos) << probe.errors();
    EXPECT_NE(probe.errors().find("linkprobe ended with 0"), std::string::npos) << probe.errors();
}

// A viewer that quits closes the pipe: the probe notices at its next time
// step, even on a quiet link, and ends with status 0 rather than by SIGPIPE.
TEST(Linkprobe, AClosedPipeEndsTheRunWithStatusZero) {
    struct Case {
        std::vector<std::string> arguments;
        const char *reader; // takes a little, then closes the pipe
    };
    const Case cases[] = {{{"--vcd", "-"}, "head -c 2000"}, {{}, "head -n 1"}};
    for (const Case &c : cases) {
        ScratchDirectory scratch;
        writeRegister(scratch / "reg", 0x80);
        std::string arguments;
        for (const std::string &argument : c.arguments)
            arguments += " " + argument;
        Process probe = pipeline(scratch / "reg",
                                 R"("$1" --duration 100)" + arguments + " | " + c.reader +
                                     R"( >/dev/null; echo "linkprobe ended with ${PIPESTATUS[0]}")",
                                 {});
        if (c.arguments.empty()) {
            // The text trace is written only as the register changes.
            std::this_thread::sleep_for(500ms);
            writeRegister(scratch / "reg", 0x48);
            std::this_thread::sleep_for(200ms);
            writeRegister(scratch / "reg", 0xc8);
        }
        EXPECT_EQ(probe.wait(60s), 0) << probe.errors();
        EXPECT_EQ(probe.output(), "linkprobe ended with 0\n") << arguments << probe.errors();
    }
}

} // namespace
