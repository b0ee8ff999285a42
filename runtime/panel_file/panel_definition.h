// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// What a panel file defines: a panel, its controls, and the rules their
// values keep.
#pragma once

#include "runtime/result.h"
#include "runtime/runtime.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strobelink::runtime {

enum class ControlKind {
    textInput,   // the user types its value
    textDisplay, // the program sets its value
    status,      // the program sets a remark, shown apart and only while not empty
    history,     // lists the values set on another text control, each with its time
    button,
    timer, // last: control_kinds.cpp has a row for each kind, in this order
};
enum class Charset { any, printableAscii };

struct ControlDefinition {
    int id = 0;
    ControlKind kind = ControlKind::button;
    std::string label;
    CtrlCallbackPtr callback = nullptr;
    std::size_t maxLength = 0;             // text controls: every value they hold fits
    Charset charset = Charset::any;        // text controls
    std::chrono::microseconds interval {}; // timers
    int follows = 0;                       // history: the text control it lists
    std::optional<int> markedBy;           // history: a status control whose remark marks the newest entry
    std::size_t maxEntries = 0;            // history: the oldest go beyond this many

    // A value the program or the user sets (control_kinds.cpp says which kinds).
    bool holdsText() const;
    // Fails, saying why, if `text` may not be this control's value.
    Result<void> accepts(std::string_view text) const;
};

struct PanelDefinition {
    int id = 0;
    std::string title;
    std::string icon;                            // the window's icon, by its name in the icon theme
    std::optional<std::pair<int, int>> position; // left, top on the screen, in pixels
    std::vector<ControlDefinition> controls;
    std::optional<int> defaultControl; // operated by Enter, or by a console line
    std::optional<int> closeControl;   // operated by closing the window, end of input, SIGINT

    const ControlDefinition *control(int id) const;
};

} // namespace strobelink::runtime
