// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// sigrok's strobelink decoder against linkprobe's own: a probe's reads of
// writes from a table of cases and of seeded random lines go, as linkprobe
// takes them, into its decoder and its dump; sigrok-cli decodes the dump. The
// two must give the same lines with the same doubts.
#include "link/protocol.h"
#include "tests/support/process.h"
#include "tests/support/virtual_runtime.h"
#include "tools/owned_line_decoder.h"
#include "tools/vcd_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

using namespace std::chrono_literals;
using namespace strobelink;
using namespace strobelink::probe;
using strobelink::testing::Process;
using strobelink::testing::ProcessOptions;
using strobelink::testing::ScratchDirectory;
using strobelink::testing::splitLines;

namespace {

using Micros = std::int64_t;

struct Write {
    Micros at;
    std::uint8_t value;
};

// A stretch the probe did not read: held off from `from` for `length`.
struct Gap {
    Micros from;
    Micros length;
};

struct Case {
    std::string name;
    std::vector<Write> writes; // the first is the register at the start
    std::vector<Gap> gaps;
    Micros end;
    Micros readEvery = 130;
};

constexpr Micros hold = 10000;

// A line as Tellan writes it from `at`: each character low then high, the 0
// the same, each held `holdOf(i)` for the i-th write. Returns the time after
// its rest.
Micros sendLine(
    std::vector<Write> &writes, Micros at, const std::string &text,
    const std::function<Micros(std::size_t)> &holdOf = [](std::size_t) { return hold + 40; }) {
    std::size_t i = 0;
    std::string withTerminator = text;
    withTerminator.push_back('\0');
    for (const char c : withTerminator) {
        const auto bits = static_cast<std::uint8_t>(c & link::dataBits);
        writes.push_back({at, bits});
        at += holdOf(i++);
        writes.push_back({at, static_cast<std::uint8_t>(bits | link::strobeBit)});
        at += holdOf(i++);
    }
    return at;
}

std::string printable(std::size_t length, std::size_t offset = 0) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>(0x20 + (i + offset) % 95));
    return text;
}

Case lines(const std::string &name, const std::vector<std::string> &texts, const std::vector<Gap> &gaps = {}) {
    Case c {name, {{0, link::restLevel}}, gaps, 0};
    Micros at = 100000;
    for (const std::string &text : texts)
        at = sendLine(c.writes, at, text) + 300000;
    c.end = at;
    return c;
}

// The table: clean lines, then each fault and each blind stretch alone.
// NOLINTNEXTLINE(readability-function-size): a table of cases, a row each
std::vector<Case> tableCases() {
    std::vector<Case> cases;
    cases.push_back(lines("Clean", {"Hello, world", "Hi"}));
    cases.push_back(lines("EmptyLine", {"", "after the empty line", ""}));
    cases.push_back(lines("Longest", {printable(127)}));
    cases.push_back(lines("Backslashes", {"a\\b", "\\\\x07", "\\"}));
    cases.push_back(lines("Cut128th", {printable(130, 7)}));
    // Probe reads over 1 ms but under a hold apart: stamps inexact, nothing hidden.
    cases.push_back(lines("InexactStamps", {"Hello"}, {{101000, 3000}, {125000, 1500}, {158000, 7000}}));
    // A hold short of 10 ms.
    {
        Case c {"ShortHold", {{0, link::restLevel}}, {}, 0};
        const Micros at = sendLine(c.writes, 100000, "Hello", [](std::size_t i) { return i == 4 ? 3000 : hold + 40; });
        c.end = sendLine(c.writes, at + 300000, "next") + 300000;
        cases.push_back(std::move(c));
    }
    // A second sender's write between two of the first's.
    {
        Case c {"SecondSender", {{0, link::restLevel}}, {}, 0};
        const Micros at = sendLine(c.writes, 100000, "Hello");
        c.writes.push_back({100000 + 3 * (hold + 40) + 4000, 0x5A});
        std::ranges::sort(c.writes, {}, &Write::at);
        c.end = sendLine(c.writes, at + 300000, "clean") + 300000;
        cases.push_back(std::move(c));
    }
    // A character's two phases that disagree.
    {
        Case c {"PhasesDisagree", {{0, link::restLevel}}, {}, 0};
        const Micros at = sendLine(c.writes, 100000, "Hi");
        c.writes[2].value = 0xC9;
        c.end = sendLine(c.writes, at + 300000, "ok") + 300000;
        cases.push_back(std::move(c));
    }
    // A sender that dies mid-line: the register at rest too soon.
    {
        Case c {"RestTooSoon", {{0, link::restLevel}}, {}, 0};
        sendLine(c.writes, 100000, "Hello");
        c.writes.resize(7); // up to 'l' low
        c.writes.push_back({c.writes.back().at + 4000, link::restLevel});
        c.end = sendLine(c.writes, c.writes.back().at + 800000, "again") + 300000;
        cases.push_back(std::move(c));
    }
    // A sender that stops mid-line and stays: quiet after 0.5 s.
    {
        Case c {"SenderQuiet", {{0, link::restLevel}}, {}, 0};
        sendLine(c.writes, 100000, "Hello");
        c.writes.resize(7);
        c.writes.push_back({c.writes.back().at + 900000, link::restLevel});
        c.end = sendLine(c.writes, c.writes.back().at + 800000, "again") + 300000;
        cases.push_back(std::move(c));
    }
    // A capture that begins inside a line.
    {
        Case c {"MidLineStart", {}, {}, 0};
        std::vector<Write> writes;
        const Micros at = sendLine(writes, 0, "Hello");
        c.writes.assign(writes.begin() + 3, writes.end());
        for (Write &write : c.writes)
            write.at -= writes[3].at;
        c.end = sendLine(c.writes, at - writes[3].at + 300000, "whole") + 300000;
        cases.push_back(std::move(c));
    }
    // The probe held off 25 ms inside a line, and 30 ms at rest between
    // two lines, after the first one's quiet.
    cases.push_back(lines("BlindInLine", {"Hello", "next"}, {{100000 + 2 * (hold + 40) + 2000, 25000}}));
    cases.push_back(lines("BlindBetweenLines", {"Hello", "next"}, {{100000 + 12 * (hold + 40) + 250000, 30000}}));
    // A value that stood on the register before the capture began is no
    // line, unless a sender writes on from it: standing still, going to
    // rest, or a 0 found first; then one that a sender goes on from.
    cases.push_back({"Stuck", {{0, 0x04}}, {}, 1000000});
    cases.push_back({"StuckAtZero", {{0, 0x00}}, {}, 1000000});
    cases.push_back({"StuckThenRest", {{0, 0x04}, {300000, 0x80}}, {}, 1000000});
    cases.push_back({"FoundMidLine",
                     {{0, 0x48}, {4000, 0xC8}, {14000, 0x49}, {24000, 0xC9}, {34000, 0x00}, {44000, 0x80}},
                     {},
                     1000000});
    return cases;
}

// Clean random lines, probe reads a little late now and then (under a hold),
// and held off longer only at rest, clear of a line's quiet.
std::vector<Case> randomCases(unsigned seed, int count) {
    std::mt19937 random {seed};
    const auto uniform = [&random](Micros low, Micros high) {
        return std::uniform_int_distribution<Micros> {low, high}(random);
    };
    std::vector<Case> cases;
    for (int n = 0; n < count; ++n) {
        Case c {"Random" + std::to_string(n), {{0, link::restLevel}}, {}, 0, uniform(80, 200)};
        Micros at = uniform(20000, 200000);
        for (Micros lineCount = uniform(1, 3); lineCount > 0; --lineCount) {
            std::string text;
            for (Micros length = uniform(0, 127); length > 0; --length)
                text.push_back(uniform(0, 4) == 0 ? '\\' : static_cast<char>(uniform(0x20, 0x7E)));
            const Micros start = at;
            at = sendLine(c.writes, at, text, [&](std::size_t) { return hold + uniform(5, 300); });
            for (Micros gaps = uniform(0, 4); gaps > 0; --gaps)
                c.gaps.push_back({uniform(start, at), uniform(1100, 8000)});
            if (uniform(0, 1) == 0)
                c.gaps.push_back({at + uniform(20000, 100000), uniform(12000, 40000)});
            at += uniform(230000, 500000);
        }
        c.end = at;
        std::ranges::sort(c.gaps, {}, &Gap::from);
        cases.push_back(std::move(c));
    }
    return cases;
}

class StringSink final : public TextSink {
public:
    std::string text;
    bool offer(std::string_view piece) override {
        text += piece;
        return true;
    }
};

// What a line may carry, by kind: the two decoders word the blind ones
// apart (reads apart, the capture blind), and their figures.
std::set<std::string> kindsOf(const std::string &remark) {
    static const std::vector<std::pair<std::string, std::string>> kinds {
        {"whole lines before it", "lines-hidden"}, {"could hide a character", "character-hidden"},
        {"head may be missing", "head"},           {"too soon for a terminator", "rest-too-soon"},
        {"faster than one sender", "too-fast"},    {"the sender went quiet", "quiet"},
        {"cut at 127 characters", "cut"},
    };
    std::set<std::string> found;
    std::stringstream reasons {remark};
    for (std::string reason; std::getline(reasons, reason, ';');) {
        const auto kind =
            std::ranges::find_if(kinds, [&](const auto &k) { return reason.find(k.first) != std::string::npos; });
        found.insert(kind == kinds.end() ? "unknown: " + reason : kind->second);
    }
    return found;
}

struct Line {
    std::string text;
    std::set<std::string> doubts;
    bool operator==(const Line &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Line &line) {
    out << '"' << line.text << "\" [";
    for (const std::string &doubt : line.doubts)
        out << ' ' << doubt;
    return out << " ]";
}

std::string escapedText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            escaped += "\\\\";
        else if (byte >= 0x20 && byte <= 0x7E)
            escaped += c;
        else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            escaped += hex;
        }
    }
    return escaped;
}

struct Probed {
    std::string dump;
    std::vector<Line> lines;
};

// The probe's reads of the case: every readEvery, but for its gaps, each
// taking a microsecond and seeing the last write before it began.
Probed probe(const Case &c) {
    StringSink sink;
    VcdWriter writer {sink};
    OwnedLineDecoder decoder;
    Probed probed;
    std::size_t write = 0;
    std::size_t gap = 0;
    for (Micros at = 0; at < c.end;) {
        while (write + 1 < c.writes.size() && c.writes[write + 1].at <= at)
            ++write;
        const std::uint8_t value = c.writes[write].value;
        const link::RegisterRead read {std::chrono::microseconds {at}, std::chrono::microseconds {at + 1}, value};
        if (auto line = decoder.onRead(read))
            probed.lines.push_back(
                {escapedText(line->text), line->remark.empty() ? std::set<std::string> {} : kindsOf(line->remark)});
        writer.onRead(ProbeTime {at}, ProbeTime {at + 1}, value);
        at += c.readEvery;
        for (; gap < c.gaps.size() && at >= c.gaps[gap].from; ++gap)
            at = std::max(at, c.gaps[gap].from + c.gaps[gap].length);
    }
    writer.finish(ProbeTime {c.end});
    probed.dump = sink.text;
    return probed;
}

struct SigrokLine {
    Line line;
    bool warned = false; // a warning against the sender, not only a word that the capture was blind
};

// sigrok-cli's lines and their warnings and blind words, matched by span.
std::vector<SigrokLine> decodeWithSigrok(const std::filesystem::path &dump) {
    ProcessOptions options {{"-i", dump.string(), "-I", "vcd", "-P", "strobelink", "-A",
                             "strobelink=line:warning:blind", "--protocol-decoder-samplenum"},
                            {{"SIGROKDECODE_DIR", STROBELINK_SOURCE_DIR "/sigrok"}}};
    Process sigrok {"/usr/bin/sigrok-cli", options};
    // Debian 12's sigrok-cli may end with a Python error after its output: the
    // status is not judged.
    EXPECT_TRUE(sigrok.wait(120s)) << "sigrok-cli did not end";
    std::map<std::string, SigrokLine> bySpan;
    std::vector<std::string> order;
    static const std::regex annotation {R"(^(\d+-\d+) strobelink-1: (.*)$)"};
    for (const std::string &text : splitLines(sigrok.output())) {
        std::smatch match;
        if (!std::regex_match(text, match, annotation))
            continue;
        const std::string span = match[1];
        const std::string said = match[2];
        if (said.starts_with("line \"")) {
            order.push_back(span);
            bySpan[span].line.text = said.substr(6, said.size() - 7);
        } else if (bySpan.contains(span)) {
            bySpan[span].line.doubts.merge(kindsOf(said));
            bySpan[span].warned |= !said.starts_with("the capture was blind");
        }
    }
    std::vector<SigrokLine> decoded;
    decoded.reserve(order.size());
    for (const std::string &span : order)
        decoded.push_back(bySpan[span]);
    return decoded;
}

void expectAgreement(const std::vector<Case> &cases, std::vector<std::size_t> linesWanted = {}) {
    ScratchDirectory scratch;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const Probed probed = probe(c);
        const auto dump = scratch / (c.name + ".vcd");
        std::ofstream {dump} << probed.dump;
        std::vector<Line> decoded;
        for (const SigrokLine &line : decodeWithSigrok(dump))
            decoded.push_back(line.line);
        EXPECT_EQ(decoded, probed.lines);
        if (i < linesWanted.size()) {
            EXPECT_EQ(probed.lines.size(), linesWanted[i]) << "the case does not make the lines it is for";
        }
    }
}

TEST(SigrokAgreement, TheTableOfCases) {
    // Each case's lines, so that a case that stops making its fault is seen.
    expectAgreement(tableCases(), {2, 3, 1, 3, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2});
}

TEST(SigrokAgreement, RandomLines) { expectAgreement(randomCases(20261213, 20)); }

// One capture that begins inside a line and holds a short hold, a second
// sender and a cut line between clean ones: a warning on each faulted line
// and on no other. A probe held off, inside lines and between them, makes no
// warning against the sender, only words that it was blind. A register that
// never moves gives no line.
TEST(SigrokAgreement, AWarningOnEachFaultedLineAndOnNoOther) {
    const auto clean = [](std::size_t) { return hold + 40; };
    Case faults {"Faults", {}, {}, 0};
    std::vector<Write> &writes = faults.writes;
    Micros at = sendLine(writes, 0, "Hello");
    writes.erase(writes.begin(), writes.begin() + 3); // begins at 'e', high
    at = sendLine(writes, at + 300000, "clean one");
    at = sendLine(writes, at + 300000, "short", [](std::size_t i) { return i == 4 ? 3000 : hold + 40; });
    at = sendLine(writes, at + 300000, "clean two");
    const Micros second = at + 300000;
    at = sendLine(writes, second, "two senders");
    writes.push_back({second + 3 * (hold + 40) + 4000, 0x5A});
    at = sendLine(writes, at + 300000, "clean three");
    sendLine(writes, at + 300000, "cut short", clean);
    writes.resize(writes.size() - 10); // up to the 's' of "short", low
    writes.push_back({writes.back().at + 4000, link::restLevel});
    at = sendLine(writes, writes.back().at + 800000, "clean four");
    faults.end = at + 300000;
    std::ranges::stable_sort(writes, {}, &Write::at);
    const Micros first = writes.front().at;
    for (Write &write : writes)
        write.at -= first;
    faults.end -= first;

    Case blind = lines("Blind", {"Hello", "next", "last one"},
                       {{100000 + 2 * (hold + 40) + 2000, 25000}, {100000 + 12 * (hold + 40) + 250000, 30000}});

    const Case stuck {"Stuck", {{0, 0x04}}, {}, 1000000};
    const Case stuckAtZero {"StuckAtZero", {{0, 0x00}}, {}, 1000000};

    ScratchDirectory scratch;
    const struct {
        const Case &capture;
        std::vector<std::pair<std::string, bool>> lines; // and whether each is warned against
    } expected[] = {
        {faults,
         {{"ello", true},
          {"clean one", false},
          {"short", true},
          {"clean two", false},
          {"twZo senders", true},
          {"clean three", false},
          {"cut s", true},
          {"clean four", false}}},
        {blind, {{"Hello", false}, {"next", false}, {"last one", false}}},
        // A register off rest from the start that never moves is no line:
        // a line needs a sender, a change seen.
        {stuck, {}},
        {stuckAtZero, {}},
    };
    for (const auto &[capture, wanted] : expected) {
        SCOPED_TRACE(capture.name);
        const auto dump = scratch / (capture.name + ".vcd");
        std::ofstream {dump} << probe(capture).dump;
        std::vector<std::pair<std::string, bool>> found;
        for (const SigrokLine &line : decodeWithSigrok(dump))
            found.emplace_back(line.line.text, line.warned);
        EXPECT_EQ(found, wanted);
    }
}

// A console Tellan's lines on a register file while linkprobe dumps them:
// sigrok reads the dump as linkprobe read the register, line for line, and
// warns against no line. A busy machine may hold the probe off and cost it
// characters or whole lines; the two then lose the same, and say the
// capture was blind, not that the sender erred.
TEST(SigrokAgreement, ALiveDumpOfTellanReadsAsLinkprobeReadIt) {
    ScratchDirectory scratch;
    const auto linkRegister = scratch / "register";
    std::ofstream {linkRegister, std::ios::binary}.put(static_cast<char>(link::restLevel));
    std::filesystem::permissions(linkRegister,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto environment = [&](std::vector<std::string> arguments, strobelink::testing::Input input) {
        ProcessOptions options;
        options.arguments = std::move(arguments);
        options.environment = {{"STROBELINK_UI", "console"},
                               {"STROBELINK_PORT", linkRegister.string()},
                               {"STROBELINK_DEBUG", std::nullopt}};
        options.input = input;
        return options;
    };
    const auto dump = scratch / "tellan.vcd";
    Process probe {strobelink::testing::binaryDirectory() / "linkprobe",
                   environment({"--vcd", dump.string(), "--format", "tsv", "--duration", "120"},
                               strobelink::testing::Input::null)};
    ASSERT_TRUE(strobelink::testing::waitFor([&] { return probe.output().starts_with("change\t"); }, 30s))
        << probe.errors();
    Process tellan {strobelink::testing::binaryDirectory() / "Tellan",
                    environment({}, strobelink::testing::Input::pipe)};
    tellan.write(
        "Hello from Tellan\n  spaces at both ends  \npunctuation: !\"#$%&()*+,-./:;<=>?@[\\]^_{|}~\n\na\\b\\\\c\n");
    tellan.closeInput();
    ASSERT_EQ(tellan.wait(60s), 0);
    // The register has rested since Tellan's last write: two reads more and
    // the probe has seen it.
    ASSERT_TRUE(strobelink::testing::waitForReads(linkRegister, 2, 30s));
    probe.signal(SIGTERM);
    ASSERT_EQ(probe.wait(30s), 0) << probe.errors();

    std::vector<std::string> probed;
    for (const std::string &row : splitLines(probe.output())) {
        if (!row.starts_with("line\t"))
            continue;
        std::vector<std::string> fields;
        std::stringstream in {row};
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 6u) << row;
        probed.push_back(fields[5]);
    }
    EXPECT_FALSE(probed.empty()) << probe.output();
    std::vector<std::string> decoded;
    for (const SigrokLine &line : decodeWithSigrok(dump)) {
        decoded.push_back(line.line.text);
        EXPECT_FALSE(line.warned) << "a warning against the sender on \"" << line.line.text << '"';
    }
    EXPECT_EQ(decoded, probed);
}

// The decoder's own copy of the wire's numbers, read from its source.
TEST(SigrokAgreement, TheDecodersConstantsAreTheWires) {
    std::ifstream source {STROBELINK_SOURCE_DIR "/sigrok/strobelink/wire.py"};
    const std::string text {std::istreambuf_iterator<char> {source}, {}};
    const auto constant = [&text](const std::string &name) {
        std::smatch match;
        const std::regex pattern {"\n" + name + R"( *= *([0-9.xA-Fa-f]+))"};
        EXPECT_TRUE(std::regex_search(text, match, pattern)) << name;
        return std::stod(match[1].str().starts_with("0x") ? std::to_string(std::stoi(match[1].str(), nullptr, 16))
                                                          : match[1].str());
    };
    EXPECT_DOUBLE_EQ(constant("HOLD_SECONDS"), link::holdSeconds);
    EXPECT_DOUBLE_EQ(constant("CLOCK_RATE_TOLERANCE"), link::clockRateTolerance);
    EXPECT_DOUBLE_EQ(constant("QUIET_AFTER_LINE_SECONDS"), link::quietAfterLineSeconds);
    EXPECT_DOUBLE_EQ(constant("EDGE_TIMEOUT_SECONDS"), std::chrono::duration<double> {link::edgeTimeout}.count());
    EXPECT_DOUBLE_EQ(constant("RECOVERY_HOLD_SECONDS"), link::recoveryHoldSeconds);
    EXPECT_DOUBLE_EQ(constant("TEXT_BUFFER_SIZE"), static_cast<double>(link::textBufferSize));
    EXPECT_DOUBLE_EQ(constant("STROBE_BIT"), link::strobeBit);
    EXPECT_DOUBLE_EQ(constant("DATA_BITS"), link::dataBits);
    EXPECT_DOUBLE_EQ(constant("REST_LEVEL"), link::restLevel);
    EXPECT_DOUBLE_EQ(constant("PROBE_STAMP_TOLERANCE_SECONDS"),
                     std::chrono::duration<double> {VcdWriter::stampTolerance}.count());
}

} // namespace
