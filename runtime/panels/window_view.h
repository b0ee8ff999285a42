// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Shows a panel as a Qt Widgets window.
#pragma once

#include "runtime/panels/panel_view.h"

namespace strobelink::runtime {

std::unique_ptr<PanelView> makeWindowView(Panel &panel);

} // namespace strobelink::runtime
