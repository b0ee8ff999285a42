// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The probe's decoder: the receiver's own, fed with the probe's reads; here
// what the probe adds, its times and how a string ended.
#include "tools/owned_line_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

using namespace std::chrono_literals;
using namespace strobelink::probe;
using strobelink::link::LinkTime;

namespace strobelink::probe {

void PrintTo(const OwnedLine &s, std::ostream *out) {
    *out << '"' << s.text << "\" " << s.start.count() << "-" << s.end.count() << " us, ending "
         << static_cast<int>(s.ending) << ", remark \"" << s.remark << '"';
}

} // namespace strobelink::probe

namespace {

// Reads every 100 us from 0 until `stop` of a register that holds
// `valueAt(t)`; what the decoder made of them, the probe's stop included.
std::vector<OwnedLine> watch(const std::function<std::uint8_t(LinkTime)> &valueAt, LinkTime stop) {
    OwnedLineDecoder decoder;
    std::vector<OwnedLine> got;
    for (LinkTime t = 0ms; t < stop; t += 100us)
        if (auto decoded = decoder.onRead({t, t + 2us, valueAt(t)}))
            got.push_back(std::move(*decoded));
    if (auto unfinished = decoder.finish(std::chrono::duration_cast<ProbeTime>(stop)))
        got.push_back(std::move(*unfinished));
    return got;
}

// "Hi" from 10 ms, each write held 10 ms, then `after`.
std::function<std::uint8_t(LinkTime)> hi(std::uint8_t after = 0x80) {
    return [after](LinkTime t) -> std::uint8_t {
        static constexpr std::uint8_t writes[] = {0x48, 0xC8, 0x69, 0xE9, 0x00, 0x80};
        if (t < 10ms)
            return 0x80;
        const auto index = static_cast<std::size_t>((t - 10ms) / 10ms);
        return index < std::size(writes) ? writes[index] : after;
    };
}

TEST(OwnedLineDecoder, DecodesALineWithTheTimesOfTheReadsThatBeganAndEndedIt) {
    EXPECT_EQ(watch(hi(), 200ms), (std::vector<OwnedLine> {{"Hi", 10ms, 50002us, LineEnd::terminator, ""}}));
}

TEST(OwnedLineDecoder, SaysHowALineThatIsNotWholeEnded) {
    // The sender dies after 'H' and 'i' low: quiet from 30 ms.
    const auto dead = [](LinkTime t) { return t < 30ms ? hi()(t) : std::uint8_t {0x69}; };
    EXPECT_EQ(watch(dead, 1s),
              (std::vector<OwnedLine> {{"Hi", 10ms, 530ms, LineEnd::senderQuiet, "the sender went quiet"}}));
    // The probe starts inside a line and stops inside the next.
    const auto midway = [](LinkTime t) { return hi()(t + 35ms); };
    EXPECT_EQ(watch(midway, 40ms),
              (std::vector<OwnedLine> {{"i", 0ms, 15002us, LineEnd::terminator, "its head may be missing"}}));
    EXPECT_EQ(watch(hi(), 25ms), (std::vector<OwnedLine> {{"H", 10ms, 25ms, LineEnd::unfinished, ""}}));
    // The sender crashes 2 ms into 'i' low: its end puts the register at rest.
    const auto crashed = [](LinkTime t) { return t < 32ms ? hi()(t) : std::uint8_t {0x80}; };
    EXPECT_EQ(watch(crashed, 1s), (std::vector<OwnedLine> {{"Hi", 10ms, 32002us, LineEnd::terminator,
                                                            "the register went to rest too soon for a terminator"}}));
}

// A value the probe finds at its start that no sender writes on from is no
// line: not when it stands, nor when the probe stops while it waits.
TEST(OwnedLineDecoder, AValueFoundAtTheStartIsNoLineUntilASenderWritesOn) {
    const auto latch = [](LinkTime) { return std::uint8_t {0x04}; };
    EXPECT_EQ(watch(latch, 1s), std::vector<OwnedLine> {});
    EXPECT_EQ(watch(latch, 200ms), std::vector<OwnedLine> {});
    // Written on: a line whose head may be missing, unfinished at the stop.
    const auto writtenOn = [](LinkTime t) { return t < 100ms ? std::uint8_t {0x41} : std::uint8_t {0xC1}; };
    EXPECT_EQ(watch(writtenOn, 200ms),
              (std::vector<OwnedLine> {{"A", 0ms, 200ms, LineEnd::unfinished, "its head may be missing"}}));
}

} // namespace
