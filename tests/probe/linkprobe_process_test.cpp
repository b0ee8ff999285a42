// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// linkprobe as a process: its options, its hands-off reading, and a line
// from the built sender traced, decoded and read back from the dump by sigrok.
#include "tests/support/process.h"
#include "tests/support/virtual_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace strobelink::testing;

namespace {

const std::filesystem::path linkprobe = binaryDirectory() / "linkprobe";
const std::filesystem::path tellan = binaryDirectory() / "Tellan";
const std::filesystem::path linkprobeLive = binaryDirectory() / "linkprobe-live";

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
    std::ofstream {path, std::ios::binary}.put(static_cast<char>(value));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::uint8_t readRegister(const std::filesystem::path &path) {
    std::ifstream in {path, std::ios::binary};
    return static_cast<std::uint8_t>(in.get());
}

struct OptionCase {
    const char *program; // linkprobe, or linkprobe-live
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

void PrintTo(const OptionCase &c, std::ostream *out) { *out << c.program << " " << c.name; }

class ProbeOptions : public ::testing::TestWithParam<OptionCase> {};

// The live viewer answers for its own options before it starts anything, so
// that nothing is left for GTKWave to take for a dump.
TEST_P(ProbeOptions, FollowTheUsualConventions) {
    const OptionCase &c = GetParam();
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    Process probe {binaryDirectory() / c.program, onRegister(scratch / "reg", c.arguments)};
    EXPECT_EQ(probe.wait(20s), c.status) << probe.errors();
    expectHolds(probe.output(), c.stdoutHas);
    expectHolds(probe.errors(), c.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeOptions,
    ::testing::Values(
        OptionCase {"linkprobe", "Help", {"--help"}, 0, "--duration SECONDS", ""},
        OptionCase {
            "linkprobe", "DurationEndsARun", {"--duration", "0.2"}, 0, "   0.000000  0x80  strobe high", "reads in"},
        OptionCase {"linkprobe", "UnknownOption", {"--bogus"}, 2, "", "--bogus"},
        OptionCase {"linkprobe", "StrayArgument", {"now"}, 2, "", "now"},
        OptionCase {"linkprobe", "DurationWithoutValue", {"--duration"}, 2, "", "--duration"},
        OptionCase {"linkprobe", "ZeroDuration", {"--duration", "0"}, 2, "", "above 0"},
        OptionCase {"linkprobe", "WordForDuration", {"--duration", "soon"}, 2, "", "above 0"},
        OptionCase {"linkprobe", "NotANumberDuration", {"--duration", "nan"}, 2, "", "above 0"},
        OptionCase {"linkprobe",
                    "TsvRows",
                    {"--duration", "0.2", "--format", "tsv"},
                    0,
                    "change\t0.000000\t0x80\t1\n",
                    "reads in"},
        OptionCase {"linkprobe", "UnknownFormat", {"--duration", "1", "--format", "csv"}, 2, "", "--format"},
        OptionCase {"linkprobe", "EmptyDumpPath", {"--duration", "1", "--vcd", ""}, 2, "", "--vcd: expected a file"},
        OptionCase {"linkprobe",
                    "UnwritableDump",
                    {"--duration", "1", "--vcd", "/nonexistent/trace.vcd"},
                    1,
                    "",
                    "cannot write /nonexistent/trace.vcd"},
        OptionCase {"linkprobe-live", "LiveHelp", {"--help"}, 0, "Usage: linkprobe-live [OPTIONS]", ""},
        OptionCase {"linkprobe-live", "LiveShortHelp", {"-h"}, 0, "--duration SECONDS", ""},
        OptionCase {"linkprobe-live", "LiveVersion", {"--version"}, 0, ".", ""},
        OptionCase {"linkprobe-live", "LiveDump", {"--vcd", "f"}, 2, "", "--vcd is not an option here"},
        OptionCase {"linkprobe-live", "LiveDumpJoined", {"--vcd=f"}, 2, "", "--vcd is not an option here"},
        OptionCase {"linkprobe-live", "LiveUnknownOption", {"--bogus"}, 2, "", "unknown option or argument: --bogus"},
        OptionCase {"linkprobe-live", "LiveDurationWithoutValue", {"--duration"}, 2, "", "--duration needs a value"}),
    [](const ::testing::TestParamInfo<OptionCase> &info) { return info.param.name; });

std::string contents(const std::filesystem::path &file) {
    std::ifstream in {file, std::ios::binary};
    return {std::istreambuf_iterator<char> {in}, {}};
}

// The probe only reads: it creates no register, fills no empty one, and
// watches one it may only read.
TEST(Linkprobe, AMissingRegisterIsAFailureAndNothingIsCreated) {
    ScratchDirectory scratch;
    Process probe {linkprobe, onRegister(scratch / "reg", {"--duration", "1"})};
    EXPECT_EQ(probe.wait(20s), 1);
    EXPECT_NE(probe.errors().find("does not exist"), std::string::npos) << probe.errors();
    EXPECT_FALSE(std::filesystem::exists(scratch / "reg"));
}

TEST(Linkprobe, WatchesARegisterItMayOnlyRead) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0xc8);
    std::filesystem::permissions(scratch / "reg", std::filesystem::perms::owner_read);
    Process probe {linkprobe, onRegister(scratch / "reg", {"--duration", "0.2"})};
    EXPECT_EQ(probe.wait(20s), 0) << probe.errors();
    const auto lines = splitLines(probe.output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "   0.000000  0xc8  strobe high");
}

TEST(Linkprobe, LeavesAnEmptyRegisterEmpty) {
    ScratchDirectory scratch;
    std::ofstream created {scratch / "reg"};
    std::filesystem::permissions(scratch / "reg", std::filesystem::perms::owner_read);
    Process probe {linkprobe, onRegister(scratch / "reg", {"--duration", "0.2"})};
    EXPECT_EQ(probe.wait(20s), 0) << probe.errors();
    EXPECT_EQ(probe.output(), "   0.000000  0x80  strobe high\n");
    EXPECT_EQ(std::filesystem::file_size(scratch / "reg"), 0u);
}

TEST(Linkprobe, KeepsAnOldDumpWhenItCannotWatch) {
    ScratchDirectory scratch;
    std::ofstream {scratch / "trace.vcd"} << "an earlier trace\n";
    Process probe {linkprobe,
                   onRegister(scratch / "reg", {"--duration", "1", "--vcd", (scratch / "trace.vcd").string()})};
    EXPECT_EQ(probe.wait(20s), 1);
    EXPECT_EQ(contents(scratch / "trace.vcd"), "an earlier trace\n");
}

TEST(Linkprobe, AnUnusableRegisterIsAFailure) {
    ScratchDirectory scratch;
    Process probe {linkprobe, onRegister(scratch.path(), {"--duration", "1"})};
    EXPECT_EQ(probe.wait(20s), 1);
    EXPECT_NE(probe.errors().find("cannot open the link register"), std::string::npos) << probe.errors();
}

// Started on a register a dead sender left off rest (or a port's latch after
// boot), which never moves: no sender wrote it while the probe watched, so
// it shows the value and no line, and leaves the byte be.
TEST(Linkprobe, ReadsAStuckRegisterWithoutWritingItOrTakingItForALine) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x48);
    Process probe {linkprobe, onRegister(scratch / "reg", {"--duration", "1.5"})};
    EXPECT_EQ(probe.wait(30s), 0) << probe.errors();
    EXPECT_EQ(probe.output(), "   0.000000  0x48  strobe low   'H'\n");
    EXPECT_EQ(readRegister(scratch / "reg"), 0x48);
}

std::vector<std::string> splitFields(const std::string &row) {
    std::vector<std::string> fields;
    std::istringstream in {row};
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    if (row.ends_with('\t'))
        fields.emplace_back();
    return fields;
}

// The probe's tsv rows while a sender writes 'H' low on a register at rest
// and dies there: the change, then the line once the sender has been quiet
// for the edge timeout, then the reads at the stop.
std::vector<std::string> rowsOfASenderThatDies(const std::vector<std::string> &arguments) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    std::vector<std::string> all {"--duration", "60", "--format", "tsv"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Process probe {linkprobe, onRegister(scratch / "reg", all)};
    EXPECT_TRUE(probe.waitForLines(1, 10s)) << probe.errors();
    // Written in place, as a sender does: the register is never empty.
    const int fd = ::open((scratch / "reg").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const std::uint8_t low = 0x48;
    EXPECT_EQ(::pwrite(fd, &low, 1, 0), 1);
    ::close(fd);
    EXPECT_TRUE(probe.waitForLines(3, 10s)) << probe.output();
    probe.signal(SIGINT);
    EXPECT_EQ(probe.wait(10s), 0) << probe.errors();
    EXPECT_EQ(readRegister(scratch / "reg"), 0x48);
    return splitLines(probe.output());
}

// The line's row: begun by the read that saw 'H', ended by the sender's
// quiet 0.5 s later. A busy machine may hold the probe off between two
// reads; it then says so among the reasons.
TEST(Linkprobe, WritesTabSeparatedRowsOnRequest) {
    const auto rows = rowsOfASenderThatDies({});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "change\t0.000000\t0x80\t1");
    const auto change = splitFields(rows[1]);
    ASSERT_EQ(change.size(), 4u) << rows[1];
    EXPECT_EQ(change[0], "change");
    EXPECT_EQ(change[2] + change[3], "0x480");
    const auto line = splitFields(rows[2]);
    ASSERT_EQ(line.size(), 7u) << rows[2];
    EXPECT_EQ(line[0], "line");
    // Its start is the beginning of the read that saw the change.
    EXPECT_LE(std::stod(line[1]), std::stod(change[1])) << rows[2];
    EXPECT_GT(std::stod(line[1]), std::stod(change[1]) - 0.1) << rows[2];
    EXPECT_NEAR(std::stod(line[2]) - std::stod(line[1]), 0.5, 1e-6) << rows[2];
    EXPECT_EQ(line[3] + line[4] + line[5], "sender-quiet1H");
    EXPECT_THAT(line[6], ::testing::EndsWith("the sender went quiet"));
    const auto reads = splitFields(rows[3]);
    ASSERT_EQ(reads.size(), 5u) << rows[3];
    EXPECT_EQ(reads[0], "reads");
    EXPECT_GT(std::stoull(reads[1]), 100u) << rows[3];
    EXPECT_GT(std::stod(reads[2]), 0.5) << rows[3];
}

// A sender that crashes while it holds its first write: its end puts the
// register at rest at once. The probe's row says the line may not be the
// one sent, and why.
TEST(Linkprobe, RemarksInItsRowsOnALineCutByARest) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    Process probe {linkprobe, onRegister(scratch / "reg", {"--duration", "60", "--format", "tsv"})};
    ASSERT_TRUE(probe.waitForLines(1, 10s)) << probe.errors();
    {
        // Written in place, as a sender does: the register is never empty.
        const int fd = ::open((scratch / "reg").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::uint8_t low = 0x48, rest = 0x80;
        EXPECT_EQ(::pwrite(fd, &low, 1, 0), 1);
        std::this_thread::sleep_for(100ms); // a hold and more: no second sender's write
        EXPECT_TRUE(probe.waitForLines(2, 10s)) << "the probe did not see the character: " << probe.output();
        EXPECT_EQ(::pwrite(fd, &rest, 1, 0), 1);
        ::close(fd);
    }
    ASSERT_TRUE(probe.waitForLines(4, 10s)) << probe.output();
    probe.signal(SIGINT);
    EXPECT_EQ(probe.wait(10s), 0) << probe.errors();
    std::vector<std::string> line;
    std::vector<std::string> reads;
    for (const std::string &row : splitLines(probe.output())) {
        if (row.starts_with("line\t"))
            line = splitFields(row);
        else if (row.starts_with("reads\t"))
            reads = splitFields(row);
    }
    ASSERT_EQ(line.size(), 7u) << probe.output();
    ASSERT_EQ(reads.size(), 5u) << probe.output();
    // Held off for two holds across the rest, the probe may take it for the
    // end of a whole line: the character's rise and a terminator could
    // have gone by unseen.
    if (line[4] != "1" && std::stoll(reads[3]) >= 20000)
        GTEST_SKIP() << "the machine held the probe off for " << reads[3] << " us";
    EXPECT_EQ(line[4], "1");
    EXPECT_EQ(line[5], "H");
    // Held off across the rest, the probe can only say that it was.
    if (line[6].find("could hide a character") == std::string::npos) {
        EXPECT_THAT(line[6], ::testing::HasSubstr("the register went to rest too soon for a terminator"));
    }
}

// Scripts written for linkprobe 1.1 read `string` rows: for this release they
// can still ask for them.
TEST(Linkprobe, NamesLineRowsStringOnRequest) {
    const auto rows = rowsOfASenderThatDies({"--string-rows"});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_THAT(rows[2], ::testing::StartsWith("string\t"));
    EXPECT_THAT(rows[2], ::testing::HasSubstr("\tsender-quiet\t1\tH\t"));
}

std::optional<std::filesystem::path> findOnPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::istringstream directories {path != nullptr ? path : ""};
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::filesystem::path candidate = std::filesystem::path {directory} / program;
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
    Process decoder {sigrok, options};
    decoder.wait(60s);
    return parallelItems(decoder.output());
}

std::chrono::microseconds lineTime(const std::string &line) {
    const double seconds = std::stod(line);
    return std::chrono::microseconds {std::llround(seconds * 1e6)};
}

std::chrono::microseconds monotonicClock() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds {now.tv_sec} +
           std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds {now.tv_nsec});
}

// With --monotonic the times are the system's monotonic clock, so the start
// lies between two readings of it taken around the probe's run.
TEST(Linkprobe, PrintsMonotonicClockTimesOnRequest) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    const auto before = monotonicClock();
    Process probe {linkprobe, onRegister(scratch / "reg", {"--duration", "0.2", "--monotonic"})};
    EXPECT_EQ(probe.wait(20s), 0) << probe.errors();
    const auto after = monotonicClock();
    const auto lines = splitLines(probe.output());
    ASSERT_EQ(lines.size(), 1u) << probe.output();
    EXPECT_TRUE(lines[0].ends_with("  0x80  strobe high")) << lines[0];
    const auto start = lineTime(lines[0]);
    EXPECT_GE(start, before) << lines[0];
    EXPECT_LE(start, after) << lines[0];
}

// Long enough (0.17 s on the wire) that a probe held off on a busy machine
// still sees some of it; no character twice in a row.
const std::string sentLine = "Hi there";

std::string hexByte(std::uint8_t value) {
    std::array<char, 3> text {};
    std::snprintf(text.data(), text.size(), "%02x", value);
    return text.data();
}

// The text trace of `sentLine` on a link at rest: each change, and the line.
std::vector<std::string> traceOfTheSentLine() {
    std::vector<std::string> trace {"0x80  strobe high"};
    for (const char c : sentLine + '\0') {
        const auto low = static_cast<std::uint8_t>(c);
        trace.push_back("0x" + hexByte(low) + "  strobe low   '" +
                        (c == '\0' ? std::string {R"(\x00)"} : std::string {c}) + "'");
        if (c == '\0')
            trace.push_back("line \"" + sentLine + '"');
        trace.push_back("0x" + hexByte(low | 0x80) + "  strobe high");
    }
    return trace;
}

// What sigrok's parallel decoder makes of the line: its characters.
std::vector<std::string> itemsOfTheSentLine() {
    std::vector<std::string> items;
    for (const char c : sentLine)
        items.push_back(hexByte(static_cast<std::uint8_t>(c)));
    return items;
}

// A probe held off on a busy machine may miss a phase, or a character; it
// then shows fewer changes, and remarks on the line where a character could
// hide. What it shows is in order, and nothing that was not written.
TEST(Linkprobe, TracesDecodesAndDumpsALineFromTheSender) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    Process probe {linkprobe,
                   onRegister(scratch / "reg", {"--duration", "60", "--vcd", (scratch / "trace.vcd").string()})};
    ASSERT_TRUE(probe.waitForLines(1, 10s)) << probe.errors();
    Process sender {tellan, onRegister(scratch / "reg", {}, Input::pipe)};
    sender.write(sentLine + "\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(30s), 0) << sender.errors();
    const std::regex timeThenRest {R"( *\d+\.\d{6}  (.*))"};
    std::vector<std::string> seen;
    const auto lineAndRest = [&] {
        seen.clear();
        for (const std::string &line : splitLines(probe.output())) {
            std::smatch match;
            if (std::regex_match(line, match, timeThenRest))
                seen.push_back(match[1]);
        }
        const auto found =
            std::find_if(seen.begin(), seen.end(), [](const std::string &rest) { return rest.starts_with("line "); });
        return found != seen.end() && std::find(found, seen.end(), "0x80  strobe high") != seen.end();
    };
    ASSERT_TRUE(waitFor(lineAndRest, 10s)) << probe.output();
    probe.signal(SIGINT);
    EXPECT_EQ(probe.wait(10s), 0) << probe.errors();

    ASSERT_TRUE(lineAndRest());
    const auto lines = splitLines(probe.output());
    ASSERT_EQ(lines.size(), seen.size()) << probe.output();
    const std::vector<std::string> expected = traceOfTheSentLine();
    const std::string wholeLine = "line \"" + sentLine + '"';
    const auto line =
        std::find_if(seen.begin(), seen.end(), [](const std::string &rest) { return rest.starts_with("line "); });
    if (*line != wholeLine) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(*line, parts, std::regex {R"re(line "(.*)" \(may be incomplete: .*\))re"}))
            << *line;
        EXPECT_TRUE(isSubsequence(parts[1].str(), sentLine)) << *line;
    }
    auto at = expected.begin();
    for (const std::string &rest : seen) {
        if (rest.starts_with("line "))
            at = std::find(at, expected.end(), wholeLine);
        else
            at = std::find(at, expected.end(), rest);
        ASSERT_NE(at, expected.end()) << rest << ": not written, or out of order\n" << probe.output();
        ++at;
    }
    if (seen != expected)
        return; // held off: the span and the dump below need every change
    // Many holds of 10 ms lie between the first write and the last; a probe
    // held up on a busy machine stamps the first late, so allow for much less.
    const auto span = lineTime(lines.back()) - lineTime(lines[1]);
    EXPECT_GT(span, 10ms);
    EXPECT_LT(span, 5s);

    const std::optional<std::filesystem::path> sigrok = findOnPath("sigrok-cli");
    if (!sigrok)
        GTEST_SKIP() << "sigrok-cli is not installed: the dump is not read back";
    EXPECT_EQ(sigrokItems(*sigrok, scratch / "trace.vcd"), itemsOfTheSentLine());
}

std::string readText(const std::filesystem::path &path) {
    std::ifstream in {path, std::ios::binary};
    return {std::istreambuf_iterator<char> {in}, std::istreambuf_iterator<char> {}};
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
    std::vector<std::string> all {"-c", script, "pipeline", linkprobe.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return Process {"/bin/bash", onRegister(linkRegister, all)};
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
    ASSERT_TRUE(waitFor([&] { return probe.errors().find("0x80  strobe high") != std::string::npos; }, 10s))
        << probe.errors();
    // The header and the starting values reach the pipe at once (tee may lag a little).
    EXPECT_TRUE(waitFor([&] { return readText(seen).find("$dumpvars") != std::string::npos; }, 5s)) << readText(seen);

    Process sender {tellan, onRegister(scratch / "reg", {}, Input::pipe)};
    sender.write(sentLine + "\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(30s), 0) << sender.errors();
    // Strobe high at the start, then falls for each character and the terminator
    // and rises after each: as many as the text trace shows (fewer if a busy
    // machine held the probe off), all in the pipe long before the probe's
    // 20 s are up.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string trace = probe.errors();
            const auto found = trace.find("line \"");
            return found != std::string::npos && trace.find("0x80  strobe high", found) != std::string::npos;
        },
        10s))
        << probe.errors();
    // The strobe's edges in the text trace; the dump starts with it high.
    std::size_t rises = 1, falls = 0;
    bool high = true;
    for (const std::string &line : splitLines(probe.errors())) {
        const bool nowHigh = line.find("strobe high") != std::string::npos;
        if (!nowHigh && line.find("strobe low") == std::string::npos)
            continue;
        rises += !high && nowHigh;
        falls += high && !nowHigh;
        high = nowHigh;
    }
    const bool sawEveryChange = rises == sentLine.size() + 2 && falls == sentLine.size() + 1;
    ASSERT_TRUE(waitFor([&] { return countLines(readText(seen), "1s") == rises; }, 5s)) << readText(seen);
    EXPECT_EQ(countLines(readText(seen), "0s"), falls);
    EXPECT_TRUE(probe.running());
    const long long before = lastTimeStep(readText(seen));
    // Time moves on in the pipe while the link is quiet: 200 ms of it.
    EXPECT_TRUE(waitFor([&] { return lastTimeStep(readText(seen)) - before > 200000; }, 10s))
        << before << " then " << lastTimeStep(readText(seen));
    EXPECT_TRUE(probe.running());

    EXPECT_EQ(probe.wait(60s), 0) << probe.errors();
    EXPECT_NE(probe.errors().find("linkprobe ended with 0"), std::string::npos) << probe.errors();
    const std::vector<std::string> items = parallelItems(probe.output());
    if (sawEveryChange) {
        EXPECT_EQ(items, itemsOfTheSentLine());
        EXPECT_NE(probe.errors().find("line \"" + sentLine + '"'), std::string::npos) << probe.errors();
    } else {
        // A character whose fall the probe missed is missing, and only that.
        const std::vector<std::string> all = itemsOfTheSentLine();
        auto at = all.begin();
        for (const std::string &item : items) {
            at = std::find(at, all.end(), item);
            ASSERT_NE(at, all.end()) << item << ": not sent, or out of order\n" << probe.output();
            ++at;
        }
    }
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
            // The text trace is written only as the register changes: it
            // changes until the probe, wherever it was at first, has ended.
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            for (std::uint8_t value = 0x48; probe.running() && std::chrono::steady_clock::now() < deadline;
                 value ^= 0x80) {
                writeRegister(scratch / "reg", value);
                std::this_thread::sleep_for(50ms);
            }
        }
        EXPECT_EQ(probe.wait(60s), 0) << probe.errors();
        EXPECT_EQ(probe.output(), "linkprobe ended with 0\n") << arguments << probe.errors();
    }
}

} // namespace

namespace {

// The register under another name, or the same name: the probe refuses to
// write its trace or dump there before anything of the register is lost.
TEST(Linkprobe, RefusesToWriteOverTheRegister) {
    struct Case {
        const char *name;
        std::string script; // "$1" the probe, "$2" the register, "$3" a scratch folder
        const char *said = "is the link register itself";
    };
    const Case cases[] = {
        {"DumpPath", R"(exec "$1" --duration 5 --vcd "$2")"},
        // No dump is written through a symbolic link, whatever it leads to.
        {"DumpBySymbolicLink", R"(ln -s "$2" "$3/link.vcd" && exec "$1" --duration 5 --vcd "$3/link.vcd")",
         "a symbolic link"},
        {"DumpByHardLink", R"(ln "$2" "$3/hard.vcd" && exec "$1" --duration 5 --vcd "$3/hard.vcd")"},
        {"TraceAppended", R"(exec "$1" --duration 5 >>"$2")"},
        {"StreamedDumpAppended", R"(exec "$1" --duration 5 --vcd - >>"$2")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        writeRegister(scratch / "reg", 0x80);
        Process probe = pipeline(scratch / "reg", c.script, {(scratch / "reg").string(), scratch.path().string()});
        EXPECT_EQ(probe.wait(20s), 1) << probe.errors();
        EXPECT_NE(probe.errors().find(c.said), std::string::npos) << probe.errors();
        EXPECT_EQ(contents(scratch / "reg"), "\x80");
    }
}

// Opens a FIFO for reading without waiting for a writer, in a pipe of 4 KiB
// that nothing empties until the test reads it.
class SmallFifo {
public:
    explicit SmallFifo(const std::filesystem::path &path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::fcntl(fd_, F_SETPIPE_SZ, 4096), 4096);
    }
    ~SmallFifo() { ::close(fd_); }
    SmallFifo(const SmallFifo &) = delete;
    SmallFifo &operator=(const SmallFifo &) = delete;

    // Everything until the writer closes it.
    std::string readToEnd() {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR && errno != EAGAIN)
                break;
        }
        return text;
    }

private:
    int fd_ = -1;
};

std::size_t count(const std::string &text, const std::string &wanted) {
    std::size_t found = 0;
    for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1))
        ++found;
    return found;
}

// Time steps further apart than two quiet steps are where the dump says the
// lines were unknown; none is left unmarked. Returns the unmarked ones.
std::vector<std::string> unmarkedHolds(const std::string &dump) {
    std::vector<std::string> unmarked;
    long long last = -1;
    bool unknown = false;
    for (const std::string &line : splitLines(dump)) {
        if (line.starts_with('#')) {
            const long long time = std::stoll(line.substr(1));
            if (last >= 0 && !unknown && time - last > 20000)
                unmarked.push_back("#" + std::to_string(last) + " to " + line);
            last = time;
        } else if (line == "1u" || line == "0u") {
            unknown = line == "1u";
        }
    }
    return unmarked;
}

// The dump streams into a pipe of 4 KiB that nobody reads while Tellan sends
// three lines: the probe reads on (its trace shows the three lines as they
// pass), keeps what the pipe cannot take, and the reader that comes back
// finds the whole dump, with no hold in it that did not happen.
TEST(Linkprobe, ReadsOnWhileTheDumpsReaderStalls) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    SmallFifo fifo {scratch / "dump"};
    Process probe =
        pipeline(scratch / "reg", R"(exec "$1" --vcd - --duration 120 >"$2")", {(scratch / "dump").string()});
    const auto waitForErrors = [&](auto ready) { return waitFor([&] { return ready(probe.errors()); }, 30s); };
    ASSERT_TRUE(waitForErrors([](const std::string &e) { return e.find("0x80  strobe high") != std::string::npos; }))
        << probe.errors();
    const std::vector<std::string> lines {"the first line, long enough to fill a pipe",
                                          "and a second one, as long as the first",
                                          "then a third while nobody reads the dump"};
    Process sender {tellan, onRegister(scratch / "reg", {}, Input::pipe)};
    for (const std::string &line : lines)
        sender.write(line + "\n");
    sender.closeInput();
    EXPECT_EQ(sender.wait(60s), 0) << sender.errors();
    ASSERT_TRUE(waitForErrors([](const std::string &e) { return count(e, "  line \"") == 3; })) << probe.errors();
    EXPECT_TRUE(probe.running());

    // The reader comes back before the stop, so that the probe's patience
    // with it at the end is not spent waiting for the test.
    std::future<std::string> reading = std::async(std::launch::async, [&fifo] { return fifo.readToEnd(); });
    probe.signal(SIGINT);
    const std::string dump = reading.get();
    EXPECT_EQ(probe.wait(20s), 0) << probe.errors();
    EXPECT_GT(dump.size(), 4096u);
    EXPECT_EQ(probe.errors().find("fell behind"), std::string::npos) << probe.errors();
    EXPECT_EQ(unmarkedHolds(dump), std::vector<std::string> {});
    // A busy machine may hold the probe off long enough to miss a character:
    // its rows and its dump then say so. A line's row says so too when the
    // line came through whole.
    const bool remarked = probe.errors().find("may be incomplete") != std::string::npos;
    for (const std::string &line : lines)
        EXPECT_TRUE(remarked || probe.errors().find("  line \"" + line + "\"") != std::string::npos) << probe.errors();
    if (dump.find("\n1u\n") != std::string::npos)
        return;
    // Each character's strobe falls once, and each terminator's.
    std::size_t characters = 0;
    for (const std::string &line : lines)
        characters += line.size() + 1;
    EXPECT_EQ(countLines(dump, "0s"), characters);

    const std::optional<std::filesystem::path> sigrok = findOnPath("sigrok-cli");
    if (!sigrok)
        GTEST_SKIP() << "sigrok-cli is not installed: the dump is not decoded";
    const std::filesystem::path saved = scratch / "seen.vcd";
    std::ofstream {saved, std::ios::binary} << dump;
    std::string decoded;
    for (const std::string &item : sigrokItems(*sigrok, saved))
        decoded += static_cast<char>(std::stoi(item, nullptr, 16));
    for (const std::string &line : lines)
        EXPECT_NE(decoded.find(line), std::string::npos) << decoded;
}

} // namespace

namespace {

// What may be planted at a dump's path in a shared directory, or left there:
// none of it is followed, written or waited on. The probe ends at once with
// status 1, and what was there is as it was.
TEST(Linkprobe, RefusesADumpPathItCannotSafelyWrite) {
    struct Case {
        const char *name;
        std::string script; // "$1" the probe, "$2" a scratch folder holding "kept", a file of the user's
        const char *said;
        bool needsRoot = false; // to make a file of another user
    };
    const Case cases[] = {
        // Once waited in open() for ever, deaf to --duration and signals.
        {"FifoNobodyReads", R"(mkfifo "$2/fifo" && exec "$1" --duration 0.5 --vcd "$2/fifo")",
         "a FIFO that no one reads"},
        {"SymbolicLinkToAFile", R"(ln -s kept "$2/link" && exec "$1" --duration 0.5 --vcd "$2/link")",
         "a symbolic link"},
        {"SymbolicLinkToNothing", R"(ln -s new "$2/link" && exec "$1" --duration 0.5 --vcd "$2/link")",
         "a symbolic link"},
        {"FileWithAnotherName", R"(ln "$2/kept" "$2/other" && exec "$1" --duration 0.5 --vcd "$2/other")",
         "other names"},
        {"AnotherUsersFile", R"(chown 65534 "$2/kept" && exec "$1" --duration 0.5 --vcd "$2/kept")",
         "belongs to another user", true},
        {"AnotherUsersFifo",
         R"(mkfifo -m 666 "$2/fifo" && chown 65534 "$2/fifo" && exec 3<>"$2/fifo" && exec "$1" --duration 0.5 --vcd "$2/fifo")",
         "belongs to another user", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << c.name << ": making a file of another user needs root\n";
            continue;
        }
        ScratchDirectory scratch;
        writeRegister(scratch / "reg", 0x80);
        std::ofstream {scratch / "kept"} << "an earlier trace\n";
        Process probe = pipeline(scratch / "reg", c.script, {scratch.path().string()});
        EXPECT_EQ(probe.wait(20s), 1) << probe.errors();
        EXPECT_THAT(probe.errors(), ::testing::HasSubstr(c.said));
        EXPECT_EQ(contents(scratch / "kept"), "an earlier trace\n");
        EXPECT_FALSE(std::filesystem::exists(scratch / "new"));
    }
}

// A FIFO that its reader has open is a dump like a file: written as the
// probe runs, whole when it ends.
TEST(Linkprobe, WritesItsDumpIntoAFifoThatIsRead) {
    ScratchDirectory scratch;
    writeRegister(scratch / "reg", 0x80);
    SmallFifo fifo {scratch / "dump"};
    Process probe {linkprobe, onRegister(scratch / "reg", {"--duration", "0.5", "--vcd", (scratch / "dump").string()})};
    // Read once the probe has it open: before, a read finds no writer and ends.
    ASSERT_TRUE(waitFor([&] { return probe.errors().find("linkprobe: watching") != std::string::npos; }, 10s))
        << probe.errors();
    const std::string dump = fifo.readToEnd();
    EXPECT_EQ(probe.wait(20s), 0) << probe.errors();
    EXPECT_THAT(dump, ::testing::HasSubstr("$enddefinitions $end"));
    EXPECT_THAT(dump, ::testing::HasSubstr("\n1s\n")) << dump;
}

} // namespace

namespace {

// GTKWave without a display prints its usage on standard output and ends
// with 0. The live viewer says why instead, with status 1: at once where no
// display is in sight, once GTKWave has failed where one does not answer.
TEST(LinkprobeLive, WithoutADisplayItSaysSoAndFails) {
    for (const char *tool : {"gtkwave", "shmidcat"}) {
        if (!findOnPath(tool))
            GTEST_SKIP() << tool << " is not installed (Debian's gtkwave)";
    }
    struct Case {
        const char *name;
        std::optional<std::string> display;
        const char *said;
    };
    const Case cases[] = {
        {"NoDisplayInSight", std::nullopt, "linkprobe-live: no display: GTKWave needs X"},
        // A display number no X server has.
        {"ADisplayThatDoesNotAnswer", ":4242", "linkprobe-live: GTKWave did not start: no display it can reach"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        writeRegister(scratch / "reg", 0x80);
        ProcessOptions options = onRegister(scratch / "reg", {"--duration", "30"});
        // An empty runtime directory: no Wayland socket in it either.
        std::filesystem::create_directory(scratch / "runtime");
        options.environment.insert(options.environment.end(), {{"DISPLAY", c.display},
                                                               {"WAYLAND_DISPLAY", std::nullopt},
                                                               {"GDK_BACKEND", std::nullopt},
                                                               {"XDG_RUNTIME_DIR", (scratch / "runtime").string()}});
        Process live {linkprobeLive, options};
        EXPECT_EQ(live.wait(20s), 1) << live.errors();
        EXPECT_EQ(live.output(), "");
        EXPECT_THAT(live.errors(), ::testing::HasSubstr(c.said));
    }
}

} // namespace
