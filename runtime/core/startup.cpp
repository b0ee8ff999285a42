// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Start-up, in the order it happens: the standard streams, the program's
// settings, the process's own state, the link register, the engine; then the
// program's main, and the runtime closed after it. What changes the process
// as a whole is made in process_state.cpp, and nowhere else.
#include "runtime/core/startup.h"

#include "runtime/core/display_probe.h"
#include "runtime/core/engine.h"
#include "runtime/core/process_state.h"
#include "runtime/registers/register_choice.h"
#include "runtime/result.h"
#include "runtime/runtime.h"
#include "runtime/settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace strobelink::runtime {

namespace {

std::filesystem::path executablePath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

// The program's name without its directory, from argv[0] or else the
// executable's own path.
std::string programNameOf(char *argv[]) {
    if (argv != nullptr && argv[0] != nullptr)
        return std::filesystem::path {argv[0]}.filename().string();
    return executablePath().filename().string();
}

// STROBELINK_UI's words; unset, a window where a display answers.
constexpr std::pair<std::string_view, PanelMode> panelModes[] = {
    {"window", PanelMode::window},
    {"console", PanelMode::console},
};

Result<PanelMode> panelMode(const std::string &ui) {
    if (ui.empty())
        return probeDisplay() ? PanelMode::window : PanelMode::console;
    const auto named = std::ranges::find(panelModes, ui, &std::pair<std::string_view, PanelMode>::first);
    if (named == std::end(panelModes))
        return Failure {"STROBELINK_UI=" + ui + ": expected window or console"};
    if (named->second == PanelMode::window) {
        if (auto display = probeDisplay(); !display)
            return Failure {"STROBELINK_UI=window, but no display can be reached: " + display.error()};
    }
    return named->second;
}

// The engine's panels' mode, the process's state, its link register, clock,
// and where its panel files are, from the program's settings.
Result<EngineOptions> engineOptionsFrom(const Settings &settings, std::string programName) {
    const auto mode = panelMode(settings.ui);
    if (!mode)
        return Failure {mode.error()};
    EngineOptions options;
    options.mode = *mode;
    options.programName = std::move(programName);
    options.executableDirectory = executablePath().parent_path();
    options.debug = settings.debug;
    auto process =
        setUpProcess({*mode == PanelMode::window, settings.debug, options.programName, options.executableDirectory});
    if (!process)
        return Failure {process.error()};
    options.process = std::move(*process);
    // After the process's signals: a file size limit is then a failed write.
    auto linkRegister = openRegister(settings.port);
    if (!linkRegister)
        return Failure {"link register: " + linkRegister.error()};
    options.linkRegister = std::move(*linkRegister);
    options.clock = std::make_unique<MonotonicClock>();
    options.symbols = programSymbols();
    options.controls = programControls();
    return options;
}

} // namespace

int runProgram(int argc, char *argv[], ProgramMain programMain) {
    openClosedStandardStreams();
    if (InitCVIRTEEx(nullptr, argv, nullptr) == 0)
        return -1;
    int status = programMain(argc, argv);
    if (const Engine *running = engine(); running != nullptr)
        status = running->exitStatus(status);
    stopEngine();
    return status;
}

} // namespace strobelink::runtime

using namespace strobelink::runtime;

int InitCVIRTEEx(void * /*instance*/, char *argv[], void * /*reserved*/) {
    if (engine() != nullptr)
        return 1;
    const Settings settings = settingsFromEnvironment();
    std::string programName = programNameOf(argv);
    auto options = engineOptionsFrom(settings, programName);
    if (!options) {
        if (settings.debug)
            std::fprintf(stderr, "%s: cannot start: %s\n", programName.c_str(), options.error().c_str());
        return 0;
    }
    return startEngine(std::move(*options)) ? 1 : 0;
}
