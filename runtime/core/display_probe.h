// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
//
// Whether a window can be shown: Qt ends the process with abort() when none
// of the platforms it would try starts, so look first, the way it would.
#pragma once

#include "runtime/result.h"

namespace strobelink::runtime {

// Succeeds if one of the platforms Qt would try is installed and, for X
// and Wayland, its display answers; else says why not, for each.
Result<void> probeDisplay();

} // namespace strobelink::runtime
