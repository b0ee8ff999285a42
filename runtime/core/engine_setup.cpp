// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/core/engine_setup.h"

#include "runtime/core/display_probe.h"
#include "runtime/registers/register_choice.h"

namespace strobelink::runtime {

namespace {

// On failure the error is swallowed and an empty path comes back, so its filename and parent path
// are empty as well.
std::filesystem::path executablePath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

// Only "window" and "console" are accepted, and an empty value lets the display probe choose.
// "window" also fails, with the probe's reason, when no display answers. "console" never probes.
Result<PanelMode> panelMode(const std::string &ui) {
    if (ui == "window") {
        if (auto display = probeDisplay(); !display)
            return Failure{"STROBELINK_UI=window, but no display can be reached: " + display.error()};
        return PanelMode::window;
    }
    if (ui == "console")
        return PanelMode::console;
    if (ui.empty())
        return probeDisplay() ? PanelMode::window : PanelMode::console;
    return Failure{"STROBELINK_UI=" + ui + ": expected window or console"};
}

} // namespace

// A null argv or a null argv[0] falls back to the executable's path; "/usr/bin/tool" gives "tool".
std::string programNameOf(char *argv[]) {
    if (argv != nullptr && argv[0] != nullptr)
        return std::filesystem::path{argv[0]}.filename().string();
    return executablePath().filename().string();
}

Result<EngineOptions> engineOptionsFrom(const Settings &settings, std::string programName,
                                        std::span<const NamedSymbol> symbols) {
    // The mode is settled before the register is opened, so a bad STROBELINK_UI fails without
    // touching the port.
    const auto mode = panelMode(settings.ui);
    if (!mode)
        return Failure{mode.error()};
    auto linkRegister = openRegister(settings.port);
    if (!linkRegister)
        return Failure{"link register: " + linkRegister.error()};
    EngineOptions options;
    options.mode = *mode;
    options.linkRegister = std::move(*linkRegister);
    options.clock = std::make_unique<MonotonicClock>();
    options.symbols = symbols;
    options.programName = std::move(programName);
    options.executableDirectory = executablePath().parent_path();
    options.debug = settings.debug;
    return options;
}

} // namespace strobelink::runtime
