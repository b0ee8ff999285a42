// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// What shows a panel to the user: a window, or the console.
#pragma once

#include "runtime/panel_file/panel_definition.h"

#include <memory>
#include <string>

namespace strobelink::runtime {

class Panel;

class PanelView {
public:
    virtual ~PanelView() = default;
    virtual void show() = 0;
    // The program set a control's value.
    virtual void showValue(const ControlDefinition &control, const std::string &value) = 0;
    // The runtime's own word to the user, apart from the program's controls
    // (the console has said it on standard error already).
    virtual void showNotice(const std::string &) {}
};

} // namespace strobelink::runtime
