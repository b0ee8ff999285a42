#include "runtime/settings/settings.h"

#include <cstdlib>

namespace strobelink::runtime {

namespace {

std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

Settings settingsFromEnvironment() {
    Settings settings;
    settings.ui = variable("STROBELINK_UI");
    settings.port = variable("STROBELINK_PORT");
    const std::string debug = variable("STROBELINK_DEBUG");
    settings.debug = !debug.empty() && debug != "0";
    return settings;
}

} // namespace strobelink::runtime
