// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Linked into each program: the start-up runs first, and the program's own
// main, renamed at link time (-Wl,--wrap=main), inside it.
#include "runtime/core/startup.h"

extern "C" int __real_main(int argc, char *argv[]);

extern "C" int __wrap_main(int argc, char *argv[]) { return strobelink::runtime::runProgram(argc, argv, __real_main); }
