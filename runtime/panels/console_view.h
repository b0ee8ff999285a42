// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Shows a panel on the console: each line of input becomes the text input's
// value and operates the default control; end of input operates the close
// control; each value the program sets on a text display is printed as a line,
// and each remark set on a status control as a line on standard error.
//
// A reader that has gone away from standard output operates the close control
// too. Output waits for a slow reader only while the program runs on: once it
// is stopping, a line the stream cannot take at once is lost, with a word on
// standard error if that can take it.
#pragma once

#include "runtime/panels/panel_view.h"

#include <functional>

namespace strobelink::runtime {

struct ConsoleStreams {
    int input = 0;
    int output = 1;
    int errors = 2;
};

// `stopAsked` says whether the program has been asked to end; `inputFailed`
// is told once standard input has failed (a read error, not its end): the
// view has said so and ends as at the end of input, and the program's run is
// then a failure.
std::unique_ptr<PanelView> makeConsoleView(Panel &panel, ConsoleStreams streams, std::string programName,
                                           std::function<bool()> stopAsked, std::function<void()> inputFailed);

} // namespace strobelink::runtime
