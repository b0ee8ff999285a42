// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "control_kinds.h"

#include <algorithm>
#include <cstddef>

namespace strobelink::runtime {

namespace {

// A text control's longest value is what a program's buffer must hold, so
// it is always given.
constexpr KeyUse textKeys[] = {
    {"label", Need::optional},
    {"callback", Need::optional},
    {"max_length", Need::required},
    {"charset", Need::optional},
};
constexpr KeyUse historyKeys[] = {
    {"label", Need::optional},     {"callback", Need::optional},    {"follows", Need::required},
    {"marked_by", Need::optional}, {"max_entries", Need::required},
};
constexpr KeyUse buttonKeys[] = {
    {"label", Need::optional},
    {"callback", Need::required},
};
constexpr KeyUse timerKeys[] = {
    {"label", Need::optional},
    {"callback", Need::required},
    {"interval", Need::required},
};

// In the order of ControlKind, so that a kind is its row's index.
constexpr KindRow kinds[] = {
    // A line from the link is what text controls hold; a status control
    // holds a remark with all its reasons, the runtime's to show whole.
    {ControlKind::textInput, "text-input", "a text control", CTRL_TEXT_MAX_LENGTH, textKeys},
    {ControlKind::textDisplay, "text-display", "a text control", CTRL_TEXT_MAX_LENGTH, textKeys},
    {ControlKind::status, "status", "a text control", CTRL_STATUS_MAX_LENGTH, textKeys},
    {ControlKind::history, "history", "a history", 0, historyKeys},
    {ControlKind::button, "button", "a button", 0, buttonKeys},
    {ControlKind::timer, "timer", "a timer", 0, timerKeys},
};

// Each kind has its row, at its index; and a kind holds text exactly when its
// controls say how long a text may be.
constexpr bool rowsAgree() {
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        const bool hasMaxLength = std::ranges::any_of(
            kinds[i].keys, [](const KeyUse &use) { return use.key == "max_length" && use.need == Need::required; });
        if (static_cast<std::size_t>(kinds[i].kind) != i || (kinds[i].longestText != 0) != hasMaxLength)
            return false;
    }
    return true;
}
static_assert(rowsAgree());
static_assert(std::size(kinds) == static_cast<std::size_t>(ControlKind::timer) + 1, "a kind without its row");

} // namespace

std::span<const KindRow> kindRows() { return kinds; }

const KindRow &kindRow(ControlKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

} // namespace strobelink::runtime
