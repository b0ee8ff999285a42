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
// through `symbols`; the panel must meet the program's `needs` of it.
// Anything unexpected fails the whole load.
Result<PanelDefinition> parsePanelFile(std::string_view text, int panelId, std::span<const NamedSymbol> symbols,
                                       std::span<const ControlNeed> needs = {});

// Reads the file, then parses it as above.
Result<PanelDefinition> loadPanelFile(const std::filesystem::path &path, int panelId,
                                      std::span<const NamedSymbol> symbols, std::span<const ControlNeed> needs = {});

} // namespace strobelink::runtime
