// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Runtime initialisation from the program's environment.
#include "runtime/runtime.h"

#include "runtime/core/engine_setup.h"
#include "runtime/core/process_setup.h"

#include <cstdio>

using namespace strobelink::runtime;

// Returns 1 when an engine already runs or has just started, otherwise 0. A second call returns 1
// without reading the settings again.
int InitCVIRTEEx(void * /*instance*/, char *argv[], void * /*reserved*/) {
    if (engine() != nullptr)
        return 1;
    const Settings settings = settingsFromEnvironment();
    std::string programName = programNameOf(argv);
    // Engine options are built only once process setup has succeeded, and either step's failure
    // reason reaches the message below.
    auto options = setUpProcess().and_then([&] { return engineOptionsFrom(settings, programName, programSymbols()); });
    if (!options) {
        // A failed start is silent unless debugging is on.
        if (settings.debug)
            std::fprintf(stderr, "%s: cannot start: %s\n", programName.c_str(), options.error().c_str());
        return 0;
    }
    return startEngine(std::move(*options)) ? 1 : 0;
}
