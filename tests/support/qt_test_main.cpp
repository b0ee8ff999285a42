// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The entry of a test executable.
#include "tests/support/test_runner.h"

int main(int argc, char *argv[]) { return strobelink::testing::runTests(argc, argv); }
