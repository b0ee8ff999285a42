// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The entry of a test executable that holds a program: the program's main
// is renamed at link time (-Wl,--wrap=main) as in the program itself, and
// the tests call it as program_main.h declares. Each test runs in a process
// of its own, so that each finds the program as it starts.
#include "tests/support/test_runner.h"

extern "C" int __wrap_main(int argc, char *argv[]) {
    return strobelink::testing::runTestsEachInAProcessOfItsOwn(argc, argv);
}
