#include "runtime/core/engine_setup.h"

#include "runtime/registers/register_choice.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace strobelink::runtime {

namespace {

bool isSet(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Qt ends the process if it cannot reach the display it was told about, so
// look first.
bool displayAvailable() {
    if (isSet("QT_QPA_PLATFORM") || isSet("WAYLAND_DISPLAY"))
        return true;
    if (!isSet("DISPLAY"))
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

std::filesystem::path executablePath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

Result<PanelMode> panelMode(const std::string &ui) {
    if (ui == "window") {
        if (!displayAvailable())
            return Failure{"STROBELINK_UI=window, but no display can be reached"};
        return PanelMode::window;
    }
    if (ui == "console")
        return PanelMode::console;
    if (ui.empty())
        return displayAvailable() ? PanelMode::window : PanelMode::console;
    return Failure{"STROBELINK_UI=" + ui + ": expected window or console"};
}

} // namespace

std::string programNameOf(char *argv[]) {
    if (argv != nullptr && argv[0] != nullptr)
        return std::filesystem::path{argv[0]}.filename().string();
    return executablePath().filename().string();
}

Result<EngineOptions> engineOptionsFrom(const Settings &settings, std::string programName,
                                        std::span<const NamedSymbol> symbols) {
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
