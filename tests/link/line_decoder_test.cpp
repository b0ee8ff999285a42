// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The line decoder on scripted waveforms: a sender's writes with their
// holds, and a reader whose reads fall where a test puts them, stalls
// included.
#include "link/line_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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
// A line's writes, as a sender makes them: each character with the strobe
// low, then high, and the terminator's two last.
std::vector<std::uint8_t> framesOf(std::string_view text) {
    std::vector<std::uint8_t> frames;
    for (const char c : std::string {text} + '\0') {
        const auto byte = static_cast<std::uint8_t>(c);
        frames.insert(frames.end(), {std::uint8_t(byte & 0x7F), std::uint8_t(byte | 0x80)});
    }
    return frames;
}

class Wire {
public:
    explicit Wire(std::uint8_t initial = 0x80) { writes_.push_back({LinkTime::min(), initial}); }

    // A sender's frames for `text` from `start`, each write held `hold`;
    // `writes` cuts it short, as a sender that dies.
    Wire &send(std::string_view text, LinkTime start, LinkTime hold = 10ms, std::size_t writes = SIZE_MAX) {
        LinkTime at = start;
        for (const std::uint8_t value : framesOf(text)) {
            if (writes-- == 0)
                return *this;
            write(at, value);
            at += hold;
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
    LineEnd ending {};
    bool remarked;
    std::string remark;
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
            lines.push_back({std::string {line.text}, line.ending, line.possiblyIncomplete(), remarkOn(line)});
        }
    }
    return lines;
}

struct Case {
    const char *name;
    Wire wire;
    Schedule schedule;
    std::vector<std::pair<std::string, bool>> expected; // each line's text, and whether it has a remark
};

Wire threeLines() { return Wire {}.send("one", 0ms).send("two", 280ms).send("three", 560ms); }

// NOLINTNEXTLINE(readability-function-size): a table of cases, a row each
std::vector<Case> cases() {
    return {
        {"whole", Wire {}.send("AB", 0ms), {}, {{"AB", false}}},
        // "ABC": A low 0-10 ms, high 10-20, B low 20-30, high 30-40, ...
        {"missed low phase", Wire {}.send("ABC", 0ms), Schedule {}.stall(19ms, 31ms), {{"ABC", false}}},
        {"missed high phase", Wire {}.send("ABC", 0ms), Schedule {}.stall(9ms, 21ms), {{"ABC", false}}},
        {"missed both phases of a character", Wire {}.send("ABCD", 0ms), Schedule {}.stall(9ms, 45ms), {{"ACD", true}}},
        {"terminator's low phase missed, next line apart",
         Wire {}.send("AB", 0ms).send("CD", 300ms),
         Schedule {}.stall(39ms, 51ms),
         {{"AB", false}, {"CD", false}}},
        {"repeated character hidden", Wire {}.send("AAB", 0ms), Schedule {}.stall(9ms, 21ms), {{"AB", true}}},
        // A sender 6 ms late: 'A' low, first seen at 0 ms, is read again after a
        // stall of 13 ms; two writes cannot fit in the 15 ms since it was written.
        {"a phase read again after a stall, too young to hide a character",
         Wire {}.send("AB", 0ms, 16ms),
         Schedule {}.stall(2ms, 15ms),
         {{"AB", false}}},
        {"gap that hides nothing", Wire {}.send("ABCD", 0ms), Schedule {}.stall(9ms, 35ms), {{"ABCD", false}}},
        {"head caught in its high phase",
         Wire {}.send("AB", 0ms),
         Schedule {}.startingAt(-3ms).every(15ms),
         {{"AB", false}}},
        {"head caught after a long gap",
         Wire {}.send("ABC", 0ms),
         Schedule {}.startingAt(-3ms).stall(-2ms, 25ms),
         {{"BC", true}}},
        // After a line the register must change before a new one begins.
        {"register going to 0x00 and resting there", Wire {}.write(0ms, 0x00), Schedule {}.until(3s), {{"", false}}},
        {"empty lines back to back", Wire {}.send("", 0ms).send("", 40ms), {}, {{"", false}, {"", false}}},
        {"sender died after a low write, then a new one",
         Wire {}.send("Hel", 0ms, 10ms, 5).write(800ms, 0x80).send("Hi", 900ms),
         Schedule {}.until(2s),
         {{"Hel", true}, {"Hi", false}}},
        {"register left at a dead sender's high write", Wire {}.write(0ms, 0xEC), Schedule {}.until(3s), {{"l", true}}},
        {"cut at 127 characters, the rest a tail",
         Wire {}.send(std::string(130, 'z'), 0ms),
         Schedule {}.until(3s),
         {{std::string(127, 'z'), true}, {"zzz", true}}},
        // A sender that crashes puts the register at rest at once, inside a
        // hold. "The quick": ' ' low at 60 ms, high at 70.
        {"crash right after a low write",
         Wire {}.send("The quick", 0ms, 10ms, 7).write(62ms, 0x80),
         {},
         {{"The ", true}}},
        {"crash late in a high write's hold",
         Wire {}.send("The quick", 0ms, 10ms, 8).write(79800us, 0x80),
         {},
         {{"The ", true}}},
        {"crash in the terminator's hold loses nothing",
         Wire {}.send("AB", 0ms, 10ms, 5).write(43ms, 0x80),
         {},
         {{"AB", false}}},
        // Killed, so nothing at rest; the next sender finds the register mid-line
        // and puts it at rest before the receiver's wait runs out.
        {"killed sender, the next one within half a second",
         Wire {}.send("The quick", 0ms, 10ms, 7).write(300ms, 0x80).send("Hi", 1000ms),
         Schedule {}.until(2s),
         {{"The ", true}, {"Hi", false}}},
        // A second sender starting mid-line takes the link back to rest and waits;
        // the first goes on. "first": 'i' low at 20 ms, high at 30, 'r' low at 40.
        {"second sender's rest in a low phase",
         Wire {}.send("first", 0ms).write(23ms, 0x80).send("second", 723ms),
         Schedule {}.until(2s),
         {{"fi", true}, {"irst", true}, {"second", false}}},
        {"second sender's rest in a high phase",
         Wire {}.send("first", 0ms).write(33ms, 0x80).send("second", 733ms),
         Schedule {}.until(2s),
         {{"fi", true}, {"rst", true}, {"second", false}}},
        // Where they write alike, one sender's writes hide the other's.
        {"two senders writing at once",
         Wire {}.send("first", 0ms).send("fig", 4ms),
         {},
         {{"firgrgs", true}, {"s", true}, {"t", true}}},
        // Its holds, on the reader's clock, a little short of 10 ms: the
        // reader does not take it for two senders however long the line.
        {"a sender on another PC whose clock runs 0.05% fast",
         Wire {}.send(std::string(127, 'q'), 0ms, 9995us),
         Schedule {}.every(100us).until(3s),
         {{std::string(127, 'q'), false}}},
        // "one" ends at rest at 70 ms; its sender keeps the register at rest a
        // hold and its quiet, 0.21 s, so "two" goes at 280 ms, "three" at 560.
        {"a stop that a whole line passes in",
         threeLines(),
         Schedule {}.stall(220ms, 370ms).until(2s),
         {{"one", false}, {"three", true}}},
        {"a stop that ends inside the next line",
         threeLines(),
         Schedule {}.stall(220ms, 565ms).until(2s),
         {{"one", false}, {"three", true}}},
        {"a stop inside the sender's quiet hides no line",
         threeLines(),
         Schedule {}.stall(75ms, 279ms).until(2s),
         {{"one", false}, {"two", false}, {"three", false}}},
        {"a stop from the quiet into a line hides no line",
         threeLines(),
         Schedule {}.stall(75ms, 285ms).until(2s),
         {{"one", false}, {"two", true}, {"three", false}}},
        // The shortest line, the empty one, is its 0 and its rest a hold apart.
        {"an empty line lost in a stall of a hold",
         Wire {}.send("", 100ms).send("A", 400ms),
         Schedule {}.stall(99900us, 110100us),
         {{"A", true}}},
        {"reads at rest just short of a hold apart",
         Wire {}.send("A", 400ms),
         Schedule {}.stall(99900us, 109700us),
         {{"A", false}}},
        {"reads at rest just over a hold apart",
         Wire {}.send("A", 400ms),
         Schedule {}.stall(99900us, 110100us),
         {{"A", true}}},
        // A sender that finds the register mid-line holds it at rest 0.7 s first.
        {"a stop while a dead sender's register is stuck, shorter than the next one's wait",
         Wire {}.write(0ms, 0x41).write(1s, 0x80).send("Hi", 1700ms),
         Schedule {}.stall(900ms, 1590ms).until(3s),
         {{"A", true}, {"Hi", false}}},
        {"a stop while a dead sender's register is stuck, long enough for a line",
         Wire {}.write(0ms, 0x41).write(1s, 0x80).send("Hi", 1700ms).send("", 2000ms),
         Schedule {}.stall(900ms, 1760ms).until(3s),
         {{"A", true}, {"", true}}},
        // B high at 30 ms, 0x00 at 40, rest at 50.
        {"terminator's 0 missed by a gap just long enough",
         Wire {}.send("AB", 0ms),
         Schedule {}.stall(39900us, 50100us),
         {{"AB", false}}},
        {"terminator's 0 missed by a gap that could hide a character",
         Wire {}.send("AB", 0ms),
         Schedule {}.stall(35ms, 70ms),
         {{"AB", true}}},
    };
}

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class LineDecoderCases : public ::testing::TestWithParam<Case> {};

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char c : std::string {info.param.name})
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

TEST_P(LineDecoderCases, StoreWhatTheReadsShowAndRemarkOnWhatTheyCannot) {
    const Case &c = GetParam();
    std::vector<std::pair<std::string, bool>> got;
    for (const Line &line : decode(c.wire, c.schedule))
        got.emplace_back(line.text, line.remarked);
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Waveforms, LineDecoderCases, ::testing::ValuesIn(cases()), caseName);

// The first read finds the register off rest: a value that may have stood
// there since before anyone watched (a port's latch after boot, a sender
// killed long ago) is a line's only once a sender writes on from it, within
// the edge timeout. The reads start at -5 ms, so that timeout runs out at
// 495 ms.
std::vector<Case> offRestCases() {
    return {
        {"a port's latch after boot, never moving", Wire {0x04}, Schedule {}.until(3s), {}},
        {"a killed sender's high write, never moving", Wire {0xEC}, Schedule {}.until(3s), {}},
        {"a 0, never moving", Wire {0x00}, Schedule {}.until(3s), {}},
        // A sender that finds the register off rest puts it at rest and
        // holds it there 0.7 s before its line.
        {"a latch, then a sender within the edge timeout",
         Wire {0x04}.write(300ms, 0x80).send("Hi", 1000ms),
         Schedule {}.until(2s),
         {{"Hi", false}}},
        {"a latch, then a sender after the edge timeout",
         Wire {0x04}.write(1s, 0x80).send("Hi", 1700ms),
         Schedule {}.until(3s),
         {{"Hi", false}}},
        {"written on just inside the edge timeout",
         Wire {0x41}.write(480ms, 0xC1).write(490ms, 0x00).write(500ms, 0x80),
         Schedule {}.until(2s),
         {{"A", true}}},
        {"written on just after the edge timeout",
         Wire {0x41}.write(510ms, 0xC1).write(520ms, 0x00).write(530ms, 0x80).send("Hi", 1000ms),
         Schedule {}.until(2s),
         {{"Hi", false}}},
        // "ABC": A low 0-10 ms, high 10-20, B low 20-30, ...; its 0 at 60, rest at 70.
        {"started in a low phase", Wire {}.send("ABC", 0ms), Schedule {}.startingAt(3ms), {{"ABC", true}}},
        {"started in a high phase", Wire {}.send("ABC", 0ms), Schedule {}.startingAt(13ms), {{"ABC", true}}},
        {"started in the last character's high phase",
         Wire {}.send("ABC", 0ms),
         Schedule {}.startingAt(53ms),
         {{"C", true}}},
        {"started on the terminator",
         Wire {}.send("ABC", 0ms).send("DE", 300ms),
         Schedule {}.startingAt(63ms),
         {{"DE", false}}},
        // "The quick": ' ' low at 60 ms; the sender crashes at 62.
        {"started in a low phase, then a crash",
         Wire {}.send("The quick", 0ms, 10ms, 7).write(62ms, 0x80),
         Schedule {}.startingAt(61ms),
         {}},
        // "Hel" cut after 'l' low, at 40 ms; the next sender at 800.
        {"started on a dead sender's last write, then the next sender",
         Wire {}.send("Hel", 0ms, 10ms, 5).write(800ms, 0x80).send("Hi", 900ms),
         Schedule {}.startingAt(45ms).until(2s),
         {{"Hi", false}}},
    };
}

INSTANTIATE_TEST_SUITE_P(FoundOffRest, LineDecoderCases, ::testing::ValuesIn(offRestCases()), caseName);

TEST(LineDecoder, ItsRemarkSaysWhyALineMayBeIncomplete) {
    const auto remark = [](const Wire &wire, const Schedule &schedule) {
        const auto lines = decode(wire, schedule);
        return lines.empty() ? std::string {"no line"} : lines.front().remark;
    };
    EXPECT_EQ(remark(Wire {}.send("AB", 0ms), {}), "");
    EXPECT_EQ(remark(Wire {}.send("AAB", 0ms), Schedule {}.stall(9ms, 34ms)),
              "reads 25 ms apart could hide a character");
    EXPECT_EQ(remark(Wire {}.send("Hel", 0ms, 10ms, 5), {}), "the sender went quiet");
    EXPECT_EQ(remark(Wire {0x41}.write(5ms, 0xC1), {}), "its head may be missing; the sender went quiet");
    EXPECT_EQ(remark(Wire {}.send("The quick", 0ms, 10ms, 7).write(62ms, 0x80), {}),
              "the register went to rest too soon for a terminator");
    EXPECT_EQ(remark(Wire {}.send("first", 0ms).send("fig", 4ms), {}),
              "the register changed faster than one sender writes it");
    const auto lines = decode(threeLines(), Schedule {}.stall(220ms, 565ms).until(2s));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].remark, "reads 345 ms apart could hide whole lines before it; its head may be missing");
}

// Seeded dice for the property tests: the same trials on every run.
class Dice {
public:
    explicit Dice(unsigned seed) : random_(seed) {}
    std::int64_t operator()(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t> {low, high}(random_);
    }
    // A sender's hold: mostly on time; now and then held up for longer.
    LinkTime hold() {
        return (*this)(0, 9) == 0 ? LinkTime {(*this)(10'000'000, 40'000'000)}
                                  : LinkTime {(*this)(10'000'000, 10'600'000)};
    }
    // From `low` to `high` characters out of a few, which repeat on purpose.
    std::string text(std::int64_t low, std::int64_t high) {
        std::string text;
        for (auto length = (*this)(low, high); length > 0; --length)
            text += static_cast<char>("aab !~"[(*this)(0, 5)]);
        return text;
    }

private:
    std::mt19937 random_;
};

// The claim the remark on lines before makes: a line without a remark comes
// right after the line shown before it (or is the first sent), whatever the
// reader's stalls, as long as the sender keeps its holds and its quiet.
TEST(LineDecoder, ALineWithoutARemarkFollowsTheLineShownBeforeIt) {
    Dice uniform {20261214};
    int unremarked = 0;
    int lost = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        Wire wire;
        std::vector<std::pair<LinkTime, LinkTime>> sent; // each line's first write and its rest
        LinkTime at = LinkTime {uniform(0, 50'000'000)};
        for (auto n = uniform(2, 6); n > 0; --n) {
            const std::string text(static_cast<std::size_t>(uniform(0, 3)), 'x');
            const LinkTime first = at;
            for (const std::uint8_t value : framesOf(text)) {
                wire.write(at, value);
                at += LinkTime {uniform(10'000'000, 10'600'000)};
            }
            sent.emplace_back(first, at - 10ms);
            at += 200ms + LinkTime {uniform(0, 100'000'000)}; // its quiet, and the time until the next
        }
        Schedule schedule = Schedule {}.startingAt(0ms).until(at).every(LinkTime {uniform(100'000, 5'000'000)});
        for (auto s = uniform(1, 4); s > 0; --s) {
            const LinkTime stallAt {uniform(0, at.count())};
            schedule.stall(stallAt, stallAt + LinkTime {uniform(1'000'000, 400'000'000)});
        }
        // Which line sent each decoded line began in, by the read that began it.
        LineDecoder decoder;
        std::optional<std::size_t> lastShown;
        for (LinkTime t = schedule.from; t < schedule.to; t += schedule.period) {
            for (const auto &[stallFrom, stallTo] : schedule.stalls)
                if (t >= stallFrom && t < stallTo)
                    t = stallTo;
            if (decoder.read({t, t + 1us, wire.at(t)}) != LineDecoder::Step::ended)
                continue;
            const DecodedLine line = decoder.line();
            const auto in = std::find_if(sent.begin(), sent.end(), [&](const auto &span) {
                return line.start >= span.first && line.start < span.second + 10ms;
            });
            ASSERT_NE(in, sent.end()) << "trial " << trial << ": a line from nowhere";
            const auto index = static_cast<std::size_t>(in - sent.begin());
            const bool follows = lastShown ? index == *lastShown + 1 : index == 0;
            lost += !follows;
            if (!line.possiblyIncomplete()) {
                ++unremarked;
                EXPECT_TRUE(follows) << "trial " << trial << ": line " << index << " without a remark after "
                                     << (lastShown ? std::to_string(*lastShown) : std::string {"none"});
            }
            lastShown = index;
        }
    }
    EXPECT_GT(unremarked, 500) << "the remarks are too eager to be of use";
    EXPECT_GT(lost, 100) << "too few lines were lost to show anything";
}

// The claim the remarks make: a line without one is exactly the line that
// was sent, whatever the reader's stalls, as long as the sender keeps its
// holds; and stalls up to a hold and a half lose nothing without a remark.
TEST(LineDecoder, ALineWithoutARemarkIsExactlyTheLineSent) {
    Dice uniform {20261212};
    int unremarked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string text = uniform.text(0, 30);
        Wire wire;
        LinkTime at = 0ms;
        for (const std::uint8_t value : framesOf(text)) {
            wire.write(at, value);
            at += uniform.hold();
        }
        const bool shortStalls = trial % 2 == 0;
        Schedule schedule = Schedule {}
                                .startingAt(-LinkTime {uniform(0, 5'000'000)})
                                .until(at + 50ms)
                                .every(LinkTime {uniform(100'000, 3'000'000)});
        // Short stalls one at a time: two in a row would make a long one.
        for (auto s = shortStalls ? 1 : uniform(0, 4); s > 0; --s) {
            const LinkTime stallAt {uniform(-5'000'000, at.count())};
            const LinkTime stall {shortStalls ? uniform(1'000'000, 15'000'000) : uniform(1'000'000, 80'000'000)};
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
        if (!line.remarked) {
            ++unremarked;
            EXPECT_EQ(line.text, text) << "trial " << trial << ": no remark but not what was sent";
        }
        if (shortStalls && line.text != text) {
            bool repeats = false;
            for (std::size_t i = 1; i < text.size(); ++i)
                repeats = repeats || text[i] == text[i - 1];
            EXPECT_TRUE(line.remarked && repeats)
                << "trial " << trial << ": lost \"" << text << "\" as \"" << line.text << "\"";
        }
    }
    EXPECT_GT(unremarked, 1000) << "the remarks are too eager to be of use";
}

// A sender that dies mid-line: a crash puts the register at rest at once,
// inside a hold; a kill leaves it where it was. A reader that reads more
// often than a hold remarks on every line it takes that its terminator's 0 did
// not end, and one without a remark is whole.
TEST(LineDecoder, ALineLeftByASenderThatDiedHasARemarkUnlessItsTerminatorWentOut) {
    Dice uniform {20261213};
    int remarked = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const std::string text = uniform.text(1, 30);
        const auto length = static_cast<std::int64_t>(text.size());
        // It dies after any write but the last: 2 (length + 1) in all, the
        // second to last the terminator's 0.
        const auto writes = uniform(1, 2 * (length + 1) - 1);
        const bool terminatorSent = writes == 2 * (length + 1) - 1;
        std::vector<std::uint8_t> values = framesOf(text);
        values.resize(static_cast<std::size_t>(writes));
        Wire wire;
        LinkTime at = 0ms;
        LinkTime hold {};
        for (const std::uint8_t value : values) {
            wire.write(at, value);
            hold = uniform.hold();
            at += hold;
        }
        const bool crashed = uniform(0, 1) == 1;
        if (crashed)
            wire.write(at - hold + LinkTime {uniform(1'000, hold.count() - 1)}, 0x80);
        const auto lines = decode(wire, Schedule {}
                                            .startingAt(-LinkTime {uniform(0, 5'000'000)})
                                            .until(at + 700ms)
                                            .every(LinkTime {uniform(100'000, 3'000'000)}));
        // A crash soon after the first write can hide it from every read.
        ASSERT_LE(lines.size(), 1u) << "trial " << trial;
        if (lines.empty())
            continue;
        const Line &line = lines.front();
        remarked += line.remarked;
        const auto trialName = "trial " + std::to_string(trial) + (crashed ? ": crashed" : ": killed") + " after " +
                               std::to_string(writes) + " writes of \"" + text + "\", took \"" + line.text + "\"";
        if (!terminatorSent) {
            EXPECT_TRUE(line.remarked) << trialName;
        } else if (!crashed) {
            EXPECT_FALSE(line.remarked) << trialName << ": " << line.remark;
        }
        // A crash in the terminator's hold may hide its 0 from every read.
        if (!line.remarked) {
            EXPECT_EQ(line.text, text) << trialName;
        }
    }
    EXPECT_GT(remarked, 1800) << "too few lines were cut to show anything";
}

} // namespace
