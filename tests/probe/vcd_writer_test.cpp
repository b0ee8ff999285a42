// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The Value Change Dump the probe writes, byte for byte.
#include "tools/vcd_writer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using namespace strobelink::probe;

namespace {

const std::string header = "$version strobelink linkprobe $end\n"
                           "$comment the link register: strobe is bit 7, low while d0 to d6 "
                           "(bits 0 to 6) hold a character; unknown is 1 where the probe's reads were "
                           "over 1 ms apart, a change there stamped up to that late, and d0 to d6 are x "
                           "where they were over a hold apart or its reader fell behind $end\n"
                           "$timescale 1 us $end\n"
                           "$scope module link $end\n"
                           "$var wire 1 s strobe $end\n"
                           "$var wire 1 d0 d0 $end\n"
                           "$var wire 1 d1 d1 $end\n"
                           "$var wire 1 d2 d2 $end\n"
                           "$var wire 1 d3 d3 $end\n"
                           "$var wire 1 d4 d4 $end\n"
                           "$var wire 1 d5 d5 $end\n"
                           "$var wire 1 d6 d6 $end\n"
                           "$var wire 1 u unknown $end\n"
                           "$upscope $end\n"
                           "$enddefinitions $end\n";

const std::string start = "#0\n$dumpvars\n1s\n0d0\n0d1\n0d2\n0d3\n0d4\n0d5\n0d6\n0u\n$end\n";
const std::string dataUnknown = "xd0\nxd1\nxd2\nxd3\nxd4\nxd5\nxd6\n1u\n";

// Takes what fits in `room`, if that is bounded, as a reader's queue does.
class Sink final : public TextSink {
public:
    std::string text;
    std::optional<std::size_t> room;

    bool offer(std::string_view piece) override {
        if (room && piece.size() > *room)
            return false;
        text += piece;
        if (room)
            *room -= piece.size();
        return true;
    }
};

// A read that takes no time.
void readAt(VcdWriter &writer, ProbeTime time, std::uint8_t value) { writer.onRead(time, time, value); }

// Reads every half millisecond from `from` until before `to`: close enough for exact stamps.
void readUntil(VcdWriter &writer, ProbeTime from, ProbeTime to, std::uint8_t value) {
    for (ProbeTime time = from; time < to; time += 500us)
        readAt(writer, time, value);
}

TEST(VcdWriter, WritesTheStartInFullThenOnlyTheWiresThatMove) {
    Sink out;
    VcdWriter writer {out};
    readUntil(writer, 0us, 1500us, 0x80);
    readUntil(writer, 1500us, 11500us, 0x48); // 'H', strobe low
    readAt(writer, 11500us, 0xC8);
    readUntil(writer, 11700us, 21500us, 0xC8); // no wire moves: nothing written
    readAt(writer, 21500us, 0x00);
    writer.finish(21500us + 5000us);
    EXPECT_EQ(out.text, header + start +
                            "#1500\n0s\n1d3\n1d6\n"
                            "#11500\n1s\n"
                            "#21500\n0s\n0d3\n0d6\n"
                            "#26500\n");
    EXPECT_EQ(writer.marks().lateReads, 0u);
}

TEST(VcdWriter, ChangesWithinOneMicrosecondShareItsTimeStep) {
    Sink out;
    VcdWriter writer {out};
    readAt(writer, 0us, 0x80);
    readAt(writer, 7us, 0x81);
    readAt(writer, 7us, 0x01);
    writer.finish(7us);
    EXPECT_EQ(out.text, header + start + "#7\n1d0\n0s\n");
}

// Each change is offered at once; the first read after it moves the end
// past it, and quiet time is marked every streamStep, no more often, at the
// start of a read (a stretch unknown after it starts no later).
TEST(VcdWriter, AStreamMovesItsEndOn) {
    Sink out;
    VcdWriter writer {out, VcdOutput::stream};
    EXPECT_EQ(out.text, header);
    readAt(writer, 0us, 0x80);
    EXPECT_EQ(out.text, header + start);
    readAt(writer, 130us, 0x80);
    readUntil(writer, 260us, 10000us, 0x80);
    EXPECT_EQ(out.text, header + start + "#130\n");
    readAt(writer, 10200us, 0x80);
    readAt(writer, 10300us, 0x80);
    EXPECT_EQ(out.text, header + start + "#130\n#10200\n");
    readAt(writer, 10400us, 0x48);
    EXPECT_EQ(out.text, header + start + "#130\n#10200\n#10400\n0s\n1d3\n1d6\n");
    readAt(writer, 10530us, 0x48);
    writer.finish(10600us);
    EXPECT_EQ(out.text, header + start + "#130\n#10200\n#10400\n0s\n1d3\n1d6\n#10530\n#10600\n");
}

// A file is read whole: reads add nothing to it.
TEST(VcdWriter, AFileMarksNoQuietTime) {
    Sink out;
    VcdWriter writer {out};
    for (auto time = 0us; time < 50000us; time += 130us)
        readAt(writer, time, 0x80);
    writer.finish(50000us);
    EXPECT_EQ(out.text, header + start + "#50000\n");
}

// A change is stamped at the end of the read that saw it and may have come as early as the start of the read before:
// reads more than stampTolerance apart leave `unknown` 1 between them (from the start of the one, or just after the
// dump's last step, to the end of the other), the data lines and the strobe kept, so that a decoder judges no hold by
// those stamps. A read that may have come more than a hold after the one before could have missed a whole write: the
// data lines are unknown too, whether or not the value moved, and they are stated again after, with the strobe if it
// moved. Within the tolerance, nothing is marked.
TEST(VcdWriter, ReadsFarApartMarkTheirStretchUnknown) {
    struct Case {
        const char *name;
        VcdOutput output;
        std::uint8_t later;
        std::string after; // the dump after the start
    };
    const std::string inexact = "#1080\n1u\n#2091\n0u\n#2092\n1u\n#12000\n0u\n";
    const Case cases[] = {
        {"FileMoved", VcdOutput::file, 0x81,
         inexact + "#12001\n" + dataUnknown + "#12092\n1d0\n0d1\n0d2\n0d3\n0d4\n0d5\n0d6\n0u\n#22200\n"},
        {"StreamQuiet", VcdOutput::stream, 0x80,
         "#90\n" + inexact + "#12001\n" + dataUnknown + "#12092\n0d0\n0d1\n0d2\n0d3\n0d4\n0d5\n0d6\n0u\n#22200\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sink out;
        VcdWriter writer {out, c.output};
        readAt(writer, 0us, 0x80);
        writer.onRead(90us, 100us, 0x80);
        // The tolerance from the start of the read before to the end of this one: exact.
        writer.onRead(80us + VcdWriter::stampTolerance, 90us + VcdWriter::stampTolerance, 0x80);
        // Just over: the stamps are not exact between the two.
        writer.onRead(2000us, 91us + 2 * VcdWriter::stampTolerance, 0x80);
        // A hold: no write can have gone by whole.
        writer.onRead(2091us, 2000us + VcdWriter::lateReadLimit, 0x80);
        // Just over, though stamped at once: the read itself was held off.
        writer.onRead(12001us, 2092us + VcdWriter::lateReadLimit, c.later);
        writer.finish(22200us);
        EXPECT_EQ(out.text, header + start + c.after);
        EXPECT_EQ(writer.marks().inexact, 2u);
        EXPECT_EQ(writer.marks().lateReads, 1u);
    }
}

// A reader that falls behind: what the sink refuses is dropped, and once it
// takes text again the dump says the lines were unknown from the first step
// it lost until then, and states the data lines anew.
TEST(VcdWriter, WhatTheSinkRefusedIsMarkedOnceItTakesTextAgain) {
    Sink out;
    VcdWriter writer {out, VcdOutput::stream};
    readAt(writer, 0us, 0x80);
    readAt(writer, 100us, 0x80);
    out.room = 0;
    readAt(writer, 200us, 0x48);
    EXPECT_EQ(writer.droppingSince(), 200us);
    readAt(writer, 300us, 0xC8);
    readAt(writer, 20000us, 0xE9);
    EXPECT_EQ(out.text, header + start + "#100\n");
    out.room.reset();
    readAt(writer, 20100us, 0x69);
    EXPECT_FALSE(writer.droppingSince());
    readAt(writer, 20200us, 0x69);
    writer.finish(20300us);
    EXPECT_EQ(out.text, header + start + "#100\n#200\n" + dataUnknown +
                            "#20100\n0s\n1d0\n0d1\n0d2\n1d3\n0d4\n1d5\n1d6\n0u\n#20200\n#20300\n");
    EXPECT_EQ(writer.marks().dropped, 1u);
    EXPECT_EQ(writer.marks().lateReads, 0u);
}

// A dump that ends while its reader is still behind ends unknown, if that
// much fits; nothing is stated after the end.
TEST(VcdWriter, ADumpThatEndsWhileDroppingEndsUnknown) {
    Sink out;
    VcdWriter writer {out};
    readAt(writer, 0us, 0x80);
    out.room = 0;
    readAt(writer, 500us, 0x48);
    out.room = 1000;
    writer.finish(900us);
    EXPECT_EQ(out.text, header + start + "#500\n" + dataUnknown + "#900\n");
    EXPECT_EQ(writer.marks().dropped, 1u);
}

} // namespace
