// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Panel resource files: the panels a program loads, in a small TOML format.
#pragma once

#include "runtime/panel_file/panel_definition.h"
#include "runtime/result.h"
#include "runtime/runtime.h"

#include <filesystem>
#include <span>
#include <string_view>

namespace strobelink::runtime {

// Reads panel `panelId` out of a panel file's text. Callback names resolve
// through `symbols`. Anything unexpected fails the whole load.
Result<PanelDefinition> parsePanelFile(std::string_view text, int panelId, std::span<const NamedSymbol> symbols);

// Reads the file, then parses it as above.
Result<PanelDefinition> loadPanelFile(const std::filesystem::path &path, int panelId,
                                      std::span<const NamedSymbol> symbols);

// Whether a panel has what the program relies on in it (its `needs`, for
// every panel): each control there, of the kind its use needs, holding the
// texts the program reads or sets there, calling the callback it names. The
// reason names the control; `symbols` name the callbacks.
Result<void> meetsNeeds(const PanelDefinition &panel, std::span<const ControlNeed> needs,
                        std::span<const NamedSymbol> symbols);

} // namespace strobelink::runtime
