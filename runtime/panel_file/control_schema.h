// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A control's table in a panel file, read against its kind's row.
#pragma once

#include "runtime/panel_file/panel_definition.h"
#include "runtime/result.h"
#include "runtime/runtime.h"

#include <toml++/toml.h>

#include <span>

namespace strobelink::runtime {

Result<ControlDefinition> parseControl(const toml::table &table, std::span<const NamedSymbol> symbols);

} // namespace strobelink::runtime
