// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// How a program's engine is set up from its settings: the panels' mode, the
// link register, the clock, and where its panel files are.
#pragma once

#include "runtime/core/engine.h"
#include "runtime/result.h"
#include "runtime/settings/settings.h"

#include <span>
#include <string>

namespace strobelink::runtime {

// The program's name without its directory, from argv[0] or else the
// executable's own path.
std::string programNameOf(char *argv[]);

Result<EngineOptions> engineOptionsFrom(const Settings &settings, std::string programName,
                                        std::span<const NamedSymbol> symbols);

} // namespace strobelink::runtime
