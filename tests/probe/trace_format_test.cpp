// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The trace's lines, readable and as tab-separated rows.
#include "tools/trace_format.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace strobelink::probe;

namespace {

// escapeText keeps printable ASCII, turns every other byte into an uppercase \xHH escape, and puts
// a backslash before the backslash and the chosen quote, which is the double quote unless a second
// argument names another.
TEST(TraceFormat, EscapesAllButPrintableAscii) {
    EXPECT_EQ(escapeText("Hi there"), "Hi there");
    // The length 6 is given explicitly because the literal starts with a NUL; without it the
    // string_view would end at that first byte and be empty.
    EXPECT_EQ(escapeText(std::string_view {"\0\x01\t\x1f\x7f\xff", 6}), R"(\x00\x01\x09\x1F\x7F\xFF)");
    EXPECT_EQ(escapeText(R"(say "no" \ 'yes')"), R"(say \"no\" \\ 'yes')");
    // With the single quote as the quote, the apostrophe gets the backslash and the double quotes
    // pass through unchanged.
    EXPECT_EQ(escapeText(R"(it's "x")", '\''), R"(it\'s "x")");
    // A typed escape is not the byte it names.
    EXPECT_EQ(escapeText(std::string_view {"bell\\x07 bell\x07"}), R"(bell\\x07 bell\x07)");
}

TEST(TraceFormat, ChangeLinesShowTimeByteStrobeAndCharacter) {
    // The time is printed in seconds with six decimals, right-aligned in twelve columns. Bit 7 set
    // means the strobe is high, and then no character is shown.
    EXPECT_EQ(formatChange({0us, 0x80}), "   0.000000  0x80  strobe high");
    // 2104311 us prints as 2.104311. Bit 7 is clear, so the strobe is low and the low seven bits,
    // 0x48, are shown as 'H'.
    EXPECT_EQ(formatChange({2104311us, 0x48}), "   2.104311  0x48  strobe low   'H'");
    // 12345.678901 fills all twelve columns, so it gets no padding; the byte is printed in
    // lowercase hex.
    EXPECT_EQ(formatChange({12345678901us, 0xC8}), "12345.678901  0xc8  strobe high");
    // The character is escaped with the single quote as its quote, so NUL shows as \x00 and 0x27
    // as \'.
    EXPECT_EQ(formatChange({7us, 0x00}), R"(   0.000007  0x00  strobe low   '\x00')");
    EXPECT_EQ(formatChange({7us, 0x27}), R"(   0.000007  0x27  strobe low   '\'')");
}

// A line is stamped at its end time. A non-empty remark adds "may be incomplete";
// LineEnd::unfinished adds the probe-stopped note after it.
TEST(TraceFormat, LineEntriesShowTheEndTheTextAndTheRemark) {
    struct Case {
        OwnedLine decoded;
        std::string line;
    };
    const Case cases[] = {
        {{"Hi", 1s, 1040ms, LineEnd::terminator, ""}, R"(   1.040000  line "Hi")"},
        {{"", 1s, 1s, LineEnd::terminator, ""}, R"(   1.000000  line "")"},
        {{"a\"\x01", 1s, 1s, LineEnd::terminator, ""}, R"(   1.000000  line "a\"\x01")"},
        {{"lo", 0us, 45ms, LineEnd::terminator, "its head may be missing"},
         R"(   0.045000  line "lo" (may be incomplete: its head may be missing))"},
        {{"He", 1s, 1530ms, LineEnd::senderQuiet, "the sender went quiet"},
         R"(   1.530000  line "He" (may be incomplete: the sender went quiet))"},
        {{"e", 0us, 2s, LineEnd::unfinished, "its head may be missing"},
         R"(   2.000000  line "e" (may be incomplete: its head may be missing; unfinished: the probe stopped))"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatLine(c.decoded), c.line);
}

// In a row the time has no padding, and the last column is bit 7 as 0 or 1.
TEST(TraceRows, ChangeRowsShowTimeByteAndStrobeLevel) {
    EXPECT_EQ(changeRow({0us, 0x80}), "change\t0.000000\t0x80\t1");
    EXPECT_EQ(changeRow({2104311us, 0x48}), "change\t2.104311\t0x48\t0");
    EXPECT_EQ(changeRow({12345678901us, 0x00}), "change\t12345.678901\t0x00\t0");
    EXPECT_EQ(changeRow({999999us, 0xFF}), "change\t0.999999\t0xff\t1");
}

// A line row gives the start and end times, the end's name, a flag that is 1 here exactly when the
// remark is non-empty, the escaped text and the remark. The trailing tab stays when the remark is
// empty, so every row has the same columns.
TEST(TraceRows, LineRowsShowBothTimesHowItEndedTheTextAndTheRemark) {
    struct Case {
        OwnedLine decoded;
        std::string row;
    };
    const Case cases[] = {
        {{"Hi", 1s, 1040ms, LineEnd::terminator, ""}, "line\t1.000000\t1.040000\tterminator\t0\tHi\t"},
        {{"", 1s, 1s, LineEnd::terminator, ""}, "line\t1.000000\t1.000000\tterminator\t0\t\t"},
        // Nothing in the text can split the row or pass for an escape.
        {{"a\tb\\x41 \"q\"\n\x7f", 1s, 1s, LineEnd::terminator, ""},
         "line\t1.000000\t1.000000\tterminator\t0\t"
         R"(a\x09b\\x41 "q"\x0A\x7F)"
         "\t"},
        {{"  ", 1s, 1s, LineEnd::terminator, ""}, "line\t1.000000\t1.000000\tterminator\t0\t  \t"},
        {{"lo", 0us, 45ms, LineEnd::terminator, "its head may be missing"},
         "line\t0.000000\t0.045000\tterminator\t1\tlo\tits head may be missing"},
        {{"He", 1s, 1530ms, LineEnd::senderQuiet, "the sender went quiet"},
         "line\t1.000000\t1.530000\tsender-quiet\t1\tHe\tthe sender went quiet"},
        {{"e", 0us, 2s, LineEnd::unfinished, "its head may be missing"},
         "line\t0.000000\t2.000000\tprobe-stopped\t1\te\tits head may be missing"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lineRow(c.decoded), c.row);
    // Scripts written for linkprobe 1.1 ask for the old name.
    EXPECT_EQ(lineRow({"Hi", 1s, 1040ms, LineEnd::terminator, ""}, oldLineRowKind),
              "string\t1.000000\t1.040000\tterminator\t0\tHi\t");
}

// The longest gap is given in whole microseconds: 2639499 ns gives 2639.
TEST(TraceRows, ReadsRowGivesTheCountsTheSpanAndTheGapsInMicroseconds) {
    PollStatistics statistics;
    statistics.end = 1500020us;
    statistics.reads = 12212;
    statistics.longestGap = std::chrono::nanoseconds {2639499};
    statistics.gapsOverOneMillisecond = 2;
    EXPECT_EQ(readsRow(statistics), "reads\t12212\t1.500020\t2639\t2");
    // A default PollStatistics prints as all zeros.
    EXPECT_EQ(readsRow(PollStatistics {}), "reads\t0\t0.000000\t0\t0");
}

} // namespace
