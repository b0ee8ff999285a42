// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The line decoder on scripted waveforms: a sender's writes with their
// holds, and a reader whose reads fall where a test puts them, stalls
// included.
#include "link/line_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using strobelink::link::DecodedLine;
using strobelink::link::LineDecoder;
using strobelink::link::LineEnd;
using strobelink::link::LinkTime;
using strobelink::link::RegisterRead;

namespace {

// Writes on the wire, each from its time until the next one's.
class Wire {
public:
    explicit Wire(std::uint8_t initial = 0x80) { writes_.push_back({LinkTime::min(), initial}); }

    // A sender's frames for `text` from `start`, each write held `hold`;
    // `writes` cuts it short, as a sender that dies.
    Wire &send(std::string_view text, LinkTime start, LinkTime hold = 10ms, std::size_t writes = SIZE_MAX) {
        LinkTime at = start;
        for (const char c : std::string{text} + '\0') {
            const auto byte = static_cast<std::uint8_t>(c);
            for (const std::uint8_t value : {std::uint8_t(byte & 0x7F), std::uint8_t(byte | 0x80)}) {
                if (writes-- == 0)
                    return *this;
                write(at, value);
                at += hold;
            }
        }
        return *this;
    }
    // Kept in order of time, so that two senders can share the wire; of two
    // writes at the same time, the later call's wins.
    Wire &write(LinkTime at, std::uint8_t value) {
        writes_.insert(after(at), {at, value});
        return *this;
    }

    std::uint8_t at(LinkTime t) const { return std::prev(after(t))->value; }

private:
    struct Write {
        LinkTime at;
        std::uint8_t value;
    };
    std::vector<Write>::const_iterator after(LinkTime t) const {
        return std::upper_bound(writes_.begin(), writes_.end(), t,
                                [](LinkTime time, const Write &w) { return time < w.at; });
    }
    std::vector<Write> writes_;
};

// Reads every `period` from `from` to `to`, except inside the stalls.
struct Schedule {
    LinkTime from = -5ms;
    LinkTime to = 1s;
    LinkTime period = 200us;
    std::vector<std::pair<LinkTime, LinkTime>> stalls; // no read in [first, second)

    Schedule &startingAt(LinkTime t) { return from = t, *this; }
    Schedule &until(LinkTime t) { return to = t, *this; }
    Schedule &every(LinkTime t) { return period = t, *this; }
    Schedule &stall(LinkTime begin, LinkTime end) { return stalls.emplace_back(begin, end), *this; }
};

struct Line {
    std::string text;
    LineEnd ending{};
    bool marked;
    std::string why;
};

std::vector<Line> decode(const Wire &wire, const Schedule &schedule) {
    LineDecoder decoder;
    std::vector<Line> lines;
    for (LinkTime t = schedule.from; t < schedule.to; t += schedule.period) {
        for (const auto &[stallFrom, stallTo] : schedule.stalls)
            if (t >= stallFrom && t < stallTo)
                t = stallTo;
        if (decoder.read({t, t + 1us, wire.at(t)}) == LineDecoder::Step::ended) {
            const DecodedLine line = decoder.line();
            lines.push_back(
                {std::string{line.text}, line.ending, line.possiblyIncomplete(), whyPossiblyIncomplete(line)});
        }
    }
    return lines;
}

struct Case {
    const char *name;
    Wire wire;
    Schedule schedule;
    std::vector<std::pair<std::string, bool>> expected; // each line's text, and whether it is marked
};

std::vector<Case> cases() {
    return {
        {"whole", Wire{}.send("AB", 0ms), {}, {{"AB", false}}},
        // "ABC": A low 0-10 ms, high 10-20, B low 20-30, high 30-40, ...
        {"missed low phase", Wire{}.send("ABC", 0ms), Schedule{}.stall(19ms, 31ms), {{"ABC", false}}},
        {"missed high phase", Wire{}.send("ABC", 0ms), Schedule{}.stall(9ms, 21ms), {{"ABC", false}}},
        {"missed both phases of a character", Wire{}.send("ABCD", 0ms), Schedule{}.stall(9ms, 45ms), {{"ACD", true}}},
        {"terminator's low phase missed, next line apart",
         Wire{}.send("AB", 0ms).send("CD", 300ms),
         Schedule{}.stall(39ms, 51ms),
         {{"AB", false}, {"CD", false}}},
        {"repeated character hidden", Wire{}.send("AAB", 0ms), Schedule{}.stall(9ms, 21ms), {{"AB", true}}},
        // A sender 6 ms late: 'A' low, first seen at 0 ms, is read again after a
        // stall of 13 ms; two writes cannot fit in the 15 ms since it was written.
        {"a phase read again after a stall, too young to hide a character",
         Wire{}.send("AB", 0ms, 16ms),
         Schedule{}.stall(2ms, 15ms),
         {{"AB", false}}},
        {"gap that hides nothing", Wire{}.send("ABCD", 0ms), Schedule{}.stall(9ms, 35ms), {{"ABCD", false}}},
        {"head caught in its high phase",
         Wire{}.send("AB", 0ms),
         Schedule{}.startingAt(-3ms).every(15ms),
         {{"AB", false}}},
        {"head caught after a long gap",
         Wire{}.send("ABC", 0ms),
         Schedule{}.startingAt(-3ms).stall(-2ms, 25ms),
         {{"BC", true}}},
        {"register resting at 0x00", Wire{0x00}, {}, {{"", true}}},
        {"empty lines back to back", Wire{}.send("", 0ms).send("", 40ms), {}, {{"", false}, {"", false}}},
        {"sender died after a low write, then a new one",
         Wire{}.send("Hel", 0ms, 10ms, 5).write(800ms, 0x80).send("Hi", 900ms),
         Schedule{}.until(2s),
         {{"Hel", true}, {"Hi", false}}},
        {"register left at a dead sender's high write", Wire{0xEC}, Schedule{}.until(3s), {{"l", true}}},
        {"cut at 127 characters, the rest a tail",
         Wire{}.send(std::string(130, 'z'), 0ms),
         Schedule{}.until(3s),
         {{std::string(127, 'z'), true}, {"zzz", true}}},
        // A sender that crashes puts the register at rest at once, inside a
        // hold. "The quick": ' ' low at 60 ms, high at 70.
        {"crash right after a low write",
         Wire{}.send("The quick", 0ms, 10ms, 7).write(62ms, 0x80),
         {},
         {{"The ", true}}},
        {"crash late in a high write's hold",
         Wire{}.send("The quick", 0ms, 10ms, 8).write(79800us, 0x80),
         {},
         {{"The ", true}}},
        {"crash in the terminator's hold loses nothing",
         Wire{}.send("AB", 0ms, 10ms, 5).write(43ms, 0x80),
         {},
         {{"AB", false}}},
        // Killed, so nothing at rest; the next sender finds the register mid-line
        // and puts it at rest before the receiver's wait runs out.
        {"killed sender, the next one within half a second",
         Wire{}.send("The quick", 0ms, 10ms, 7).write(300ms, 0x80).send("Hi", 1000ms),
         Schedule{}.until(2s),
         {{"The ", true}, {"Hi", false}}},
        // A second sender starting mid-line takes the link back to rest and waits;
        // the first goes on. "first": 'i' low at 20 ms, high at 30, 'r' low at 40.
        {"second sender's rest in a low phase",
         Wire{}.send("first", 0ms).write(23ms, 0x80).send("second", 723ms),
         Schedule{}.until(2s),
         {{"fi", true}, {"irst", true}, {"second", false}}},
        {"second sender's rest in a high phase",
         Wire{}.send("first", 0ms).write(33ms, 0x80).send("second", 733ms),
         Schedule{}.until(2s),
         {{"fi", true}, {"rst", true}, {"second", false}}},
        // Where they write alike, one sender's writes hide the other's.
        {"two senders writing at once",
         Wire{}.send("first", 0ms).send("fig", 4ms),
         {},
         {{"firgrgs", true}, {"s", true}, {"t", true}}},
        // Its holds, on the reader's clock, a little short of 10 ms: the
        // reader does not take it for two senders however long the line.
        {"a sender on another PC whose clock runs 0.05% fast",
         Wire{}.send(std::string(127, 'q'), 0ms, 9995us),
         Schedule{}.every(100us).until(3s),
         {{std::string(127, 'q'), false}}},
        // B high at 30 ms, 0x00 at 40, rest at 50.
        {"terminator's 0 missed by a gap just long enough",
         Wire{}.send("AB", 0ms),
         Schedule{}.stall(39900us, 50100us),
         {{"AB", false}}},
        {"terminator's 0 missed by a gap that could hide a character",
         Wire{}.send("AB", 0ms),
         Schedule{}.stall(35ms, 70ms),
         {{"AB", true}}},
    };
}

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class LineDecoderCases : public ::testing::TestWithParam<Case> {};

TEST_P(LineDecoderCases, StoreWhatTheReadsShowAndMarkWhatTheyCannot) {
    const Case &c = GetParam();
    std::vector<std::pair<std::string, bool>> got;
    for (const Line &line : decode(c.wire, c.schedule))
        got.emplace_back(line.text, line.marked);
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Waveforms, LineDecoderCases, ::testing::ValuesIn(cases()), [](const auto &info) {
    std::string name;
    for (const char c : std::string{info.param.name})
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(LineDecoder, SaysWhyALineMayBeIncomplete) {
    const auto why = [](const Wire &wire, const Schedule &schedule) {
        const auto lines = decode(wire, schedule);
        return lines.empty() ? std::string{"no line"} : lines.front().why;
    };
    EXPECT_EQ(why(Wire{}.send("AB", 0ms), {}), "");
    EXPECT_EQ(why(Wire{}.send("AAB", 0ms), Schedule{}.stall(9ms, 34ms)), "reads 25 ms apart could hide a character");
    EXPECT_EQ(why(Wire{}.send("Hel", 0ms, 10ms, 5), {}), "the sender went quiet");
    EXPECT_EQ(why(Wire{0x41}, {}), "its head may be missing; the sender went quiet");
    EXPECT_EQ(why(Wire{}.send("The quick", 0ms, 10ms, 7).write(62ms, 0x80), {}),
              "the register went to rest too soon for a terminator");
    EXPECT_EQ(why(Wire{}.send("first", 0ms).send("fig", 4ms), {}),
              "the register changed faster than one sender writes it");
}

// The claim the marks make: a line that is not marked is exactly the line
// that was sent, whatever the reader's stalls, as long as the sender keeps
// its holds; and stalls up to a hold and a half lose nothing unmarked.
TEST(LineDecoder, AnUnmarkedLineIsExactlyTheLineSent) {
    std::mt19937 random{20261212};
    const auto uniform = [&random](auto low, auto high) {
        return std::uniform_int_distribution<std::int64_t>{low, high}(random);
    };
    int unmarked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text;
        const auto length = uniform(0, 30);
        for (int i = 0; i < length; ++i)
            text += static_cast<char>("aab !~"[uniform(0, 5)]); // repeats on purpose
        Wire wire;
        LinkTime at = 0ms;
        for (const char c : text + '\0') {
            for (const std::uint8_t value : {std::uint8_t(c & 0x7F), std::uint8_t(c | 0x80)}) {
                wire.write(at, value);
                // Mostly on time; now and then a sender held up for longer.
                at += uniform(0, 9) == 0 ? LinkTime{uniform(10'000'000, 40'000'000)}
                                         : LinkTime{uniform(10'000'000, 10'600'000)};
            }
        }
        const bool shortStalls = trial % 2 == 0;
        Schedule schedule = Schedule{}
                                .startingAt(-LinkTime{uniform(0, 5'000'000)})
                                .until(at + 50ms)
                                .every(LinkTime{uniform(100'000, 3'000'000)});
        // Short stalls one at a time: two in a row would make a long one.
        for (auto s = shortStalls ? 1 : uniform(0, 4); s > 0; --s) {
            const LinkTime stallAt{uniform(-5'000'000, at.count())};
            const LinkTime stall{shortStalls ? uniform(1'000'000, 15'000'000) : uniform(1'000'000, 80'000'000)};
            schedule.stall(stallAt, stallAt + stall);
        }
        const auto lines = decode(wire, schedule);
        ASSERT_LE(lines.size(), 1u) << "trial " << trial << ": a line split or joined";
        if (lines.empty()) {
            // Only an empty line fits in one stall: its one character is on the wire 10 ms.
            EXPECT_TRUE(!shortStalls || text.empty()) << "trial " << trial << ": \"" << text << "\" missed";
            continue;
        }
        const Line &line = lines.front();
        if (!line.marked) {
            ++unmarked;
            EXPECT_EQ(line.text, text) << "trial " << trial << ": unmarked but not what was sent";
        }
        if (shortStalls && line.text != text) {
            bool repeats = false;
            for (std::size_t i = 1; i < text.size(); ++i)
                repeats = repeats || text[i] == text[i - 1];
            EXPECT_TRUE(line.marked && repeats)
                << "trial " << trial << ": lost \"" << text << "\" as \"" << line.text << "\"";
        }
    }
    EXPECT_GT(unmarked, 1000) << "the marks are too eager to be of use";
}

// A sender that dies mid-line: a crash puts the register at rest at once,
// inside a hold; a kill leaves it where it was. A reader that reads more
// often than a hold marks every line it takes that its terminator's 0 did not
// end, and an unmarked one is whole.
TEST(LineDecoder, ALineLeftByASenderThatDiedIsMarkedUnlessItsTerminatorWentOut) {
    std::mt19937 random{20261213};
    const auto uniform = [&random](auto low, auto high) {
        return std::uniform_int_distribution<std::int64_t>{low, high}(random);
    };
    int marked = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        std::string text;
        const auto length = uniform(1, 30);
        for (int i = 0; i < length; ++i)
            text += static_cast<char>("aab !~"[uniform(0, 5)]);
        // It dies after any write but the last: 2 (length + 1) in all, the
        // second to last the terminator's 0.
        const auto writes = uniform(1, 2 * (length + 1) - 1);
        const bool terminatorSent = writes == 2 * (length + 1) - 1;
        std::vector<std::uint8_t> values;
        for (const char c : text + '\0')
            values.insert(values.end(), {std::uint8_t(c & 0x7F), std::uint8_t(c | 0x80)});
        values.resize(static_cast<std::size_t>(writes));
        Wire wire;
        LinkTime at = 0ms;
        LinkTime hold{};
        for (const std::uint8_t value : values) {
            wire.write(at, value);
            hold = uniform(0, 9) == 0 ? LinkTime{uniform(10'000'000, 40'000'000)}
                                      : LinkTime{uniform(10'000'000, 10'600'000)};
            at += hold;
        }
        const bool crashed = uniform(0, 1) == 1;
        if (crashed)
            wire.write(at - hold + LinkTime{uniform(1'000, hold.count() - 1)}, 0x80);
        const auto lines = decode(wire, Schedule{}
                                            .startingAt(-LinkTime{uniform(0, 5'000'000)})
                                            .until(at + 700ms)
                                            .every(LinkTime{uniform(100'000, 3'000'000)}));
        // A crash soon after the first write can hide it from every read.
        ASSERT_LE(lines.size(), 1u) << "trial " << trial;
        if (lines.empty())
            continue;
        const Line &line = lines.front();
        marked += line.marked;
        const auto trialName = "trial " + std::to_string(trial) + (crashed ? ": crashed" : ": killed") + " after " +
                               std::to_string(writes) + " writes of \"" + text + "\", took \"" + line.text + "\"";
        if (!terminatorSent) {
            EXPECT_TRUE(line.marked) << trialName;
        } else if (!crashed) {
            EXPECT_FALSE(line.marked) << trialName << ": " << line.why;
        }
        // A crash in the terminator's hold may hide its 0 from every read.
        if (!line.marked) {
            EXPECT_EQ(line.text, text) << trialName;
        }
    }
    EXPECT_GT(marked, 1800) << "too few lines were cut to show anything";
}

} // namespace
