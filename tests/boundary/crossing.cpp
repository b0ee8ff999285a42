// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Never compiled: the include check stops the build first (see CMakeLists.txt).
#include "link/link.h"
#include "runtime/core/engine.h"
#include "runtime/runtime.h"
#include <../runtime/result.h>
#define HIDDEN "runtime/core/startup.h"
#include HIDDEN

int main() { return 0; }
