// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The receiving procedure, against a register that plays a sender's writes
// back in virtual time.
#include "link/link.h"
#include "tests/support/virtual_runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using strobelink::link::LineEnd;
using strobelink::runtime::Duration;
using strobelink::testing::VirtualRuntime;

namespace {

// A waveform of writes, each held 10 ms from `start`, as a sender makes it.
struct Transmission {
    std::vector<std::uint8_t> writes;
    Duration start = 20ms;
    std::uint8_t after = 0x80; // what the register holds once the writes are done

    static Transmission of(std::string_view text) {
        Transmission t;
        for (const char c : std::string {text} + '\0') {
            t.writes.push_back(static_cast<std::uint8_t>(c) & 0x7F);
            t.writes.push_back(static_cast<std::uint8_t>(c) | 0x80);
        }
        return t;
    }

    std::uint8_t at(Duration time) const {
        if (time < start)
            return 0x80;
        const auto index = static_cast<std::size_t>((time - start) / 10ms);
        return index < writes.size() ? writes[index] : after;
    }
};

struct Received {
    std::string text;
    LineEnd ending {};
    bool remarked;
    Duration took;
};

// A receiver's looks, 2 ms before `startAt` and at it, the second only if
// the first began no line.
Received receive(VirtualRuntime &runtime, const Transmission &transmission, Duration startAt) {
    using strobelink::link::LineDecoder;
    runtime.linkRegister().play([&](Duration t) { return transmission.at(t); });
    LineDecoder decoder;
    std::array<char, 128> buffer;
    buffer.fill('#');
    runtime.clock().advance(startAt - 2ms);
    auto look = strobelink::link::receiveLine(decoder, buffer);
    if (!look.line) {
        runtime.clock().advance(2ms);
        look = strobelink::link::receiveLine(decoder, buffer);
    }
    if (!look.line) {
        ADD_FAILURE() << "no line began";
        return {};
    }
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    EXPECT_NE(end, buffer.end()) << "not terminated";
    return {std::string(buffer.begin(), end), look.line->ending, look.line->possiblyIncomplete(),
            runtime.clock().now() - startAt};
}

TEST(ReceiveLine, TakesAWholeLineFromItsFirstLowPhase) {
    VirtualRuntime runtime;
    const auto got = receive(runtime, Transmission::of("Hello, world"), 21ms);
    EXPECT_EQ(got.text, "Hello, world");
    EXPECT_EQ(got.ending, LineEnd::terminator);
    EXPECT_FALSE(got.remarked);
}

TEST(ReceiveLine, StartedLateTakesTheTail) {
    const struct {
        Duration startAt;
        const char *tail;
    } cases[] = {{63ms, "CD"}, {93ms, "D"}}; // third character's low phase; the last one's high phase
    for (const auto &c : cases) {
        VirtualRuntime runtime;
        const auto got = receive(runtime, Transmission::of("ABCD"), c.startAt);
        EXPECT_EQ(got.text, c.tail);
        EXPECT_TRUE(got.remarked) << "a tail passed off as whole";
    }
}

TEST(ReceiveLine, ARegisterAtZeroIsTheEmptyLine) {
    VirtualRuntime runtime;
    Transmission zero;
    zero.after = 0x00;
    const auto got = receive(runtime, zero, 21ms); // the first look at rest
    EXPECT_EQ(got.text, "");
    EXPECT_EQ(got.ending, LineEnd::terminator);
}

// What the very first look finds off rest may have stood there since before
// anyone watched: it is no line unless a sender writes on from it. One that
// never moves costs one bounded wait, and the looks after it none.
TEST(ReceiveLine, AValueFoundAtTheFirstLookIsALineOnlyOnceASenderWritesOn) {
    using Waveform = std::function<std::uint8_t(Duration)>;
    const Transmission abcd = Transmission::of("ABCD"); // from 20 ms: its 0 at 100 ms, its rest at 110
    const struct {
        const char *name;
        Waveform waveform;
        Duration lookAt;
        Duration waitsAtLeast, waitsAtMost;
    } cases[] = {
        {"a port's latch after boot", [](Duration) { return std::uint8_t {0x04}; }, 5ms, 500ms, 510ms},
        {"a killed sender's write", [](Duration) { return std::uint8_t {0xEC}; }, 5ms, 500ms, 510ms},
        {"the terminator", [&](Duration t) { return abcd.at(t); }, 101ms, 0ms, 1ms},
        // A sender that finds the register off rest puts it at rest first.
        {"a latch, then a sender's rest",
         [](Duration t) { return t < 20ms ? std::uint8_t {0x04} : std::uint8_t {0x80}; }, 5ms, 15ms, 16ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualRuntime runtime;
        runtime.linkRegister().play(c.waveform);
        strobelink::link::LineDecoder decoder;
        std::array<char, 128> buffer {};
        runtime.clock().advance(c.lookAt);
        auto look = strobelink::link::receiveLine(decoder, buffer);
        EXPECT_FALSE(look.line);
        const Duration took = runtime.clock().now() - c.lookAt;
        EXPECT_GE(took, c.waitsAtLeast);
        EXPECT_LE(took, c.waitsAtMost);
        for (int i = 0; i < 5; ++i) {
            const Duration before = runtime.clock().now();
            look = strobelink::link::receiveLine(decoder, buffer);
            EXPECT_FALSE(look.line) << "look " << i;
            EXPECT_LT(runtime.clock().now() - before, 1ms) << "look " << i << " waited";
        }
    }
}

TEST(ReceiveLine, ASenderThatStopsCostsOneBoundedWait) {
    for (const std::uint8_t leftAt : {std::uint8_t {0x6C}, std::uint8_t {0xEC}}) {
        VirtualRuntime runtime;
        Transmission dead = Transmission::of("Hel");
        dead.writes.resize(5); // died after the low write of 'l', or after its high write
        if (leftAt & 0x80)
            dead.writes.push_back(leftAt);
        dead.after = leftAt;
        const auto got = receive(runtime, dead, 21ms);
        EXPECT_EQ(got.text, "Hel") << std::hex << int {leftAt};
        EXPECT_EQ(got.ending, LineEnd::senderQuiet);
        EXPECT_TRUE(got.remarked);
        EXPECT_GE(got.took, 500ms);
        EXPECT_LT(got.took, 600ms);
    }
}

TEST(ReceiveLine, KeepsAtMost127CharactersAndTerminatesAtIndex127) {
    VirtualRuntime runtime;
    const auto got = receive(runtime, Transmission::of(std::string(200, 'z')), 21ms);
    EXPECT_EQ(got.text, std::string(127, 'z')); // so the terminator is at index 127
    EXPECT_EQ(got.ending, LineEnd::cut);
    EXPECT_TRUE(got.remarked);
}

} // namespace
