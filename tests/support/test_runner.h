// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Runs a test executable's tests inside one QApplication on Qt's offscreen
// platform, so that window panels can be built and driven without a display.
#pragma once

namespace strobelink::testing {

int runTests(int argc, char *argv[]);

// The same for a program's tests, whose program starts fresh with its process
// and keeps its state till it ends: one test to a process, as ctest runs them.
int runTestsEachInAProcessOfItsOwn(int argc, char *argv[]);

} // namespace strobelink::testing
