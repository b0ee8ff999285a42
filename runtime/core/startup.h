// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A program's start-up around its main.
#pragma once

namespace strobelink::runtime {

using ProgramMain = int (*)(int argc, char *argv[]);

// Runs the program's main on an initialised runtime and closes the runtime
// after it; the result is the process's exit status: main's, -1 when the
// runtime cannot start, or 1 when a run main ended normally failed on the
// way (Engine::endStatus).
int runProgram(int argc, char *argv[], ProgramMain programMain);

} // namespace strobelink::runtime
