// The line decoder on scripted waveforms: a sender's writes with their
// holds, and a reader whose reads fall where a test puts them, stalls
// included.
#include "link/line_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using strobelink::link::DecodedLine;
using strobelink::link::LineDecoder;
using strobelink::link::LinkTime;
using strobelink::link::Reception;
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
                writes_.push_back({at, value});
                at += hold;
            }
        }
        return *this;
    }
    Wire &write(LinkTime at, std::uint8_t value) {
        writes_.push_back({at, value});
        return *this;
    }

    std::uint8_t at(LinkTime t) const { // writes are made in order of time
        const auto next = std::upper_bound(writes_.begin(), writes_.end(), t,
                                           [](LinkTime time, const Write &w) { return time < w.at; });
        return std::prev(next)->value;
    }

private:
    struct Write {
        LinkTime at;
        std::uint8_t value;
    };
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
    Reception reception;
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
            lines.push_back({std::string{line.text}, line.reception, line.possiblyIncomplete(),
                             whyPossiblyIncomplete(line)});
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
         Wire{}.send("AB", 0ms).send("CD", 300ms), Schedule{}.stall(39ms, 51ms), {{"AB", false}, {"CD", false}}},
        {"repeated character hidden", Wire{}.send("AAB", 0ms), Schedule{}.stall(9ms, 21ms), {{"AB", true}}},
        // A sender 6 ms late: 'A' low, first seen at 0 ms, is read again after a
        // stall of 13 ms; two writes cannot fit in the 15 ms since it was written.
        {"a phase read again after a stall, too young to hide a character",
         Wire{}.send("AB", 0ms, 16ms), Schedule{}.stall(2ms, 15ms), {{"AB", false}}},
        {"gap that hides nothing", Wire{}.send("ABCD", 0ms), Schedule{}.stall(9ms, 35ms), {{"ABCD", false}}},
        {"head caught in its high phase", Wire{}.send("AB", 0ms), Schedule{}.startingAt(-3ms).every(15ms), {{"AB", false}}},
        {"head caught after a long gap", Wire{}.send("ABC", 0ms), Schedule{}.startingAt(-3ms).stall(-2ms, 25ms),
         {{"BC", true}}},
        {"register resting at 0x00", Wire{0x00}, {}, {{"", true}}},
        {"empty lines back to back", Wire{}.send("", 0ms).send("", 40ms), {}, {{"", false}, {"", false}}},
        {"sender died after a low write, then a new one",
         Wire{}.send("Hel", 0ms, 10ms, 5).write(800ms, 0x80).send("Hi", 900ms), Schedule{}.until(2s),
         {{"Hel", true}, {"Hi", false}}},
        {"register left at a dead sender's high write", Wire{0xEC}, Schedule{}.until(3s), {{"l", true}}},
        {"cut at 127 characters, the rest a tail", Wire{}.send(std::string(130, 'z'), 0ms), Schedule{}.until(3s),
         {{std::string(127, 'z'), true}, {"zzz", true}}},
    };
}

class LineDecoderCases : public ::testing::TestWithParam<Case> {};

TEST_P(LineDecoderCases, StoreWhatTheReadsShowAndMarkWhatTheyCannot) {
    const Case &c = GetParam();
    std::vector<std::pair<std::string, bool>> got;
    for (const Line &line : decode(c.wire, c.schedule))
        got.emplace_back(line.text, line.marked);
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Waveforms, LineDecoderCases, ::testing::ValuesIn(cases()),
                         [](const auto &info) {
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
        for (int s = shortStalls ? 1 : uniform(0, 4); s > 0; --s) {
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
            EXPECT_TRUE(line.marked && repeats) << "trial " << trial << ": lost \"" << text << "\" as \""
                                                << line.text << "\"";
        }
    }
    EXPECT_GT(unmarked, 1000) << "the marks are too eager to be of use";
}

} // namespace
