// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The one table of control kinds: how a panel file names each, which keys
// it takes, and whether it holds a text.
#pragma once

#include "runtime/panel_file/panel_definition.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace strobelink::runtime {

// A key a kind does not list, it may not have.
enum class Need { optional, required };
struct KeyUse {
    std::string_view key;
    Need need;
};

struct KindRow {
    ControlKind kind;
    std::string_view name;   // as the file writes it
    std::string_view called; // what a message calls a control of this kind
    // The longest text a control of this kind may hold (its max_length at
    // most), or 0 for a kind that holds no text: a value the program or the
    // user sets.
    std::size_t longestText;
    std::span<const KeyUse> keys;
};

std::span<const KindRow> kindRows();
const KindRow &kindRow(ControlKind kind);

} // namespace strobelink::runtime
