// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "panel_checks.h"

#include "control_kinds.h"

#include <algorithm>
#include <optional>
#include <string>

namespace strobelink::runtime {

namespace {

// How a text's longest value must compare with what the program needs.
enum class Length {
    any,     // not a text
    exactly, // the program's buffer is sized by it: no less, and no more
    atLeast, // the program sets texts up to that long
};

// What each use of a control needs of it.
struct UseRow {
    // Every ControlUse the program may name needs a row here, or checkNeeds fails on it.
    ControlUse use;
    ControlKind kind;
    Length length;
    // A pointer to a PanelDefinition member; when it is set, the control is the one the panel
    // chose for that role, not one found by id or callback.
    std::optional<int> PanelDefinition::*operatedAs; // the panel's default or close control, if either
    std::string_view doing;                          // what the program does there, for the reason
};
// For example, a need for CONTROL_TEXT_SHOWN with length 64 is met by a text-display with
// max_length 80, while CONTROL_TEXT_READ with length 64 needs max_length to be exactly 64.
constexpr UseRow uses[] = {
    {CONTROL_TEXT_READ, ControlKind::textInput, Length::exactly, nullptr, "reads a typed text"},
    {CONTROL_TEXT_SHOWN, ControlKind::textDisplay, Length::atLeast, nullptr, "shows a text"},
    {CONTROL_REMARK, ControlKind::status, Length::atLeast, nullptr, "sets a remark"},
    {CONTROL_TIMER, ControlKind::timer, Length::any, nullptr, "takes timer ticks"},
    {CONTROL_DEFAULT, ControlKind::button, Length::any, &PanelDefinition::defaultControl,
     "takes Enter or a console line"},
    {CONTROL_CLOSE, ControlKind::button, Length::any, &PanelDefinition::closeControl,
     "takes a close, end of input or a stop"},
};

std::string quoted(std::string_view text) { return "\"" + std::string {text} + "\""; }

std::string nameOf(CtrlCallbackPtr callback, std::span<const NamedSymbol> symbols) {
    // Falls back to a generic phrase when the callback is not among `symbols`, so a reason can
    // always be written.
    const auto found = std::ranges::find(symbols, callback, &NamedSymbol::callback);
    return found == symbols.end() ? "the program's callback" : quoted(found->name);
}

// The control a need is about: by its id, as the panel's default or close
// control, or as the one of its kind that calls its callback.
const ControlDefinition *find(const PanelDefinition &panel, const ControlNeed &need, const UseRow &row) {
    // A nonzero id takes precedence over every other way of finding the control.
    if (need.control != 0)
        return panel.control(need.control);
    if (row.operatedAs != nullptr) {
        const std::optional<int> &id = panel.*row.operatedAs;
        // A panel with no "default" or "close" gives null here, and checkNeeds then reports the
        // need as missing.
        return id ? panel.control(*id) : nullptr;
    }
    // Only the first control of the use's kind that calls the need's callback is found and
    // checked.
    const auto found = std::ranges::find_if(panel.controls, [&](const ControlDefinition &control) {
        return control.kind == row.kind && control.callback == need.callback;
    });
    return found == panel.controls.end() ? nullptr : &*found;
}

// Checks the same three cases in the same order as find, so the reason matches the way the control
// was looked for.
std::string whereMissing(const ControlNeed &need, const UseRow &row, std::span<const NamedSymbol> symbols) {
    if (need.control != 0)
        return "control " + std::to_string(need.control) + ": missing";
    if (row.operatedAs != nullptr)
        return std::string {row.operatedAs == &PanelDefinition::defaultControl ? "\"default\"" : "\"close\""} +
               ": missing";
    return "no " + quoted(kindRow(row.kind).name) + " calls " + nameOf(need.callback, symbols);
}

Result<void> meets(const ControlDefinition &control, const ControlNeed &need, const UseRow &row,
                   std::span<const NamedSymbol> symbols) {
    const std::string where = "control " + std::to_string(control.id) + ": ";
    const std::string because = "; the program " + std::string {row.doing} + " there";
    // The kind is compared first, so a control of the wrong kind is never judged by its max_length
    // or its callback.
    if (control.kind != row.kind)
        return Failure {where + "is a " + quoted(kindRow(control.kind).name) + ", not a " +
                        quoted(kindRow(row.kind).name) + because};
    // Non-text kinds keep maxLength at 0, but Length::any skips the length test, so they are never
    // called too short.
    const bool tooShort = control.maxLength < need.length;
    const bool tooLong = row.length == Length::exactly && control.maxLength > need.length;
    if (row.length != Length::any && (tooShort || tooLong))
        return Failure {where + "\"max_length\" is " + std::to_string(control.maxLength) + ", not " +
                        (row.length == Length::atLeast ? "at least " : "") + std::to_string(need.length) + because};
    // A need with no callback accepts a control that calls any callback.
    if (need.callback != nullptr && control.callback != need.callback)
        return Failure {where + "does not call " + nameOf(need.callback, symbols) + because};
    return {};
}

} // namespace

Result<void> checkHistories(const PanelDefinition &panel) {
    for (const ControlDefinition &control : panel.controls) {
        if (control.kind != ControlKind::history)
            continue;
        const std::string where = "control " + std::to_string(control.id) + ": ";
        const ControlDefinition *followed = panel.control(control.follows);
        // A history's own row has longestText 0, so a history may not follow another history or a
        // button.
        if (followed == nullptr || !followed->holdsText())
            return Failure {where + "\"follows\" must name a text control"};
        // "marked_by" is optional; only when it is given must it name a status control.
        if (control.markedBy) {
            const ControlDefinition *marks = panel.control(*control.markedBy);
            if (marks == nullptr || marks->kind != ControlKind::status)
                return Failure {where + "\"marked_by\" must name a status control"};
        }
    }
    return {};
}

Result<void> checkNeeds(const PanelDefinition &panel, std::span<const ControlNeed> needs,
                        std::span<const NamedSymbol> symbols) {
    for (const ControlNeed &need : needs) {
        // Needs for other panels are skipped, so one list of needs can serve every panel.
        if (need.panelId != panel.id)
            continue;
        const auto row = std::ranges::find(uses, need.use, &UseRow::use);
        if (row == std::end(uses))
            return Failure {"the program names a use of a control the runtime does not know"};
        const ControlDefinition *control = find(panel, need, *row);
        if (control == nullptr)
            return Failure {whereMissing(need, *row, symbols) + "; the program " + std::string {row->doing} + " there"};
        // Stops at the first unmet need, in the order the program lists them.
        if (auto met = meets(*control, need, *row, symbols); !met)
            return met;
    }
    return {};
}

} // namespace strobelink::runtime
