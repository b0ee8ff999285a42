// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Everything the runtime changes about the process as a whole, done once at
// start-up, in one place.
#pragma once

#include "runtime/result.h"

namespace strobelink::runtime {

Result<void> setUpProcess();

} // namespace strobelink::runtime
