// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The Value Change Dump the probe writes, byte for byte.
#include "tools/vcd_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

using namespace std::chrono_literals;
using namespace strobelink::probe;

namespace {

const std::string header = "$version strobelink linkprobe $end\n"
                           "$comment the link register: strobe is bit 7, low while d0 to d6 "
                           "(bits 0 to 6) hold a character $end\n"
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
                           "$upscope $end\n"
                           "$enddefinitions $end\n";

TEST(VcdWriter, WritesTheStartInFullThenOnlyTheWiresThatMove) {
    std::ostringstream out;
    VcdWriter writer{out};
    writer.onChange({0us, 0x80});
    writer.onChange({1500us, 0x48}); // 'H', strobe low
    writer.onChange({11500us, 0xC8});
    writer.onChange({11700us, 0xC8}); // no wire moves: nothing written
    writer.onChange({21500us, 0x00});
    writer.finish(40000us);
    EXPECT_EQ(out.str(), header + "#0\n$dumpvars\n1s\n0d0\n0d1\n0d2\n0d3\n0d4\n0d5\n0d6\n$end\n"
                                  "#1500\n0s\n1d3\n1d6\n"
                                  "#11500\n1s\n"
                                  "#21500\n0s\n0d3\n0d6\n"
                                  "#40000\n");
}

TEST(VcdWriter, ChangesWithinOneMicrosecondShareItsTimeStep) {
    std::ostringstream out;
    VcdWriter writer{out};
    writer.onChange({0us, 0x80});
    writer.onChange({7us, 0x81});
    writer.onChange({7us, 0x01});
    writer.finish(7us);
    EXPECT_EQ(out.str(), header + "#0\n$dumpvars\n1s\n0d0\n0d1\n0d2\n0d3\n0d4\n0d5\n0d6\n$end\n"
                                  "#7\n1d0\n0s\n");
}

// Holds what is written until it is flushed, as a pipe's buffer does: only
// `delivered` reaches the reader.
class HeldBuffer final : public std::streambuf {
public:
    std::string delivered;

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            held_.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override {
        delivered += held_;
        held_.clear();
        return 0;
    }

private:
    std::string held_;
};

const std::string start = "#0\n$dumpvars\n1s\n0d0\n0d1\n0d2\n0d3\n0d4\n0d5\n0d6\n$end\n";

// Each change reaches the reader at once; the first read after it moves the
// end past it, and quiet time is marked every streamStep, no more often.
TEST(VcdWriter, AStreamDeliversEachChangeAndMovesItsEndOn) {
    HeldBuffer buffer;
    std::ostream out{&buffer};
    VcdWriter writer{out, VcdOutput::stream};
    EXPECT_EQ(buffer.delivered, header);
    writer.onChange({0us, 0x80});
    writer.onRead(0us); // the read that saw the first value
    EXPECT_EQ(buffer.delivered, header + start);
    writer.onRead(130us);
    writer.onRead(260us);
    writer.onRead(9000us);
    EXPECT_EQ(buffer.delivered, header + start + "#130\n");
    writer.onRead(10200us);
    writer.onRead(10300us);
    EXPECT_EQ(buffer.delivered, header + start + "#130\n#10200\n");
    writer.onChange({10400us, 0x48});
    EXPECT_EQ(buffer.delivered, header + start + "#130\n#10200\n#10400\n0s\n1d3\n1d6\n");
    writer.onRead(10400us);
    writer.onRead(10530us);
    writer.finish(10600us);
    EXPECT_EQ(buffer.delivered, header + start + "#130\n#10200\n#10400\n0s\n1d3\n1d6\n#10530\n#10600\n");
}

// A file is read whole: reads add nothing to it.
TEST(VcdWriter, AFileMarksNoQuietTime) {
    std::ostringstream out;
    VcdWriter writer{out};
    writer.onChange({0us, 0x80});
    for (auto time = 0us; time < 50000us; time += 130us)
        writer.onRead(time);
    writer.finish(50000us);
    EXPECT_EQ(out.str(), header + start + "#50000\n");
}

} // namespace
