// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The probe's trace: an entry for each change of the register and one for
// each line decoded from them, readable, or as tab-separated rows for
// programs.
#pragma once

#include "tools/owned_line_decoder.h"
#include "tools/register_change.h"
#include "tools/register_poller.h"

#include <string>
#include <string_view>

namespace strobelink::probe {

// Printable ASCII as it is, a backslash and `quote` behind a backslash, every
// other byte as \xHH.
std::string escapeText(std::string_view text, char quote = '"');

// "   2.104311  0x48  strobe low   'H'": seconds since the start, the byte,
// the strobe, and the character when the strobe is low.
std::string formatChange(const RegisterChange &change);

// "   2.154720  line "Hi"": the time it ended, the text, and its remark if it
// has one.
std::string formatLine(const OwnedLine &decoded);

// The same as tab-separated rows, the kind of row first; times are seconds
// with six decimals, without padding.
// "change  2.104311  0x48  0": the time, the byte, the strobe level.
std::string changeRow(const RegisterChange &change);
// The kind of a line's row, and the one it had up to linkprobe 1.1, which
// scripts written then still read.
inline constexpr std::string_view lineRowKind = "line";
inline constexpr std::string_view oldLineRowKind = "string";
// "line  2.094311  2.154720  terminator  0  Hi  ": the read that began it,
// the end, how it ended (terminator, cut, sender-quiet, probe-stopped), 1 if
// it may not be the line sent, the text escaped, and its remark.
std::string lineRow(const OwnedLine &decoded, std::string_view kind = lineRowKind);
// "reads  12212  1.500020  2639  2": the reads, the seconds they took, the
// longest gap between two in microseconds, the gaps over 1 ms.
std::string readsRow(const PollStatistics &statistics);

} // namespace strobelink::probe
