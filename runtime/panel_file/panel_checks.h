// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// What is checked of a panel once all its controls are read: what its
// controls name of each other, and what the program relies on in it.
#pragma once

#include "runtime/panel_file/panel_definition.h"
#include "runtime/result.h"
#include "runtime/runtime.h"

#include <span>

namespace strobelink::runtime {

// What a history names must be there and of the right kind.
Result<void> checkHistories(const PanelDefinition &panel);

// Each of the program's needs for this panel met: the control there, of the
// kind its use needs, holding the texts the program reads or sets there, and
// calling the callback it names. `symbols` name callbacks in the reason.
Result<void> checkNeeds(const PanelDefinition &panel, std::span<const ControlNeed> needs,
                        std::span<const NamedSymbol> symbols);

} // namespace strobelink::runtime
