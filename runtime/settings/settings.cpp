// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/settings/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace strobelink::runtime {

namespace {

// Only these turn debugging on; "0", "false", "off", "no" and everything
// else leave it off, so that a value meant to say "off" never says "on".
constexpr std::array<std::string_view, 4> debugOn {"1", "true", "yes", "on"};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::string environmentVariable(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool environmentVariableSet(const char *name) { return std::getenv(name) != nullptr; }

bool debugRequested(std::string_view value) {
    return std::ranges::any_of(debugOn, [value](std::string_view on) { return sameIgnoringCase(value, on); });
}

Settings settingsFromEnvironment() {
    Settings settings;
    settings.ui = environmentVariable("STROBELINK_UI");
    settings.port = environmentVariable("STROBELINK_PORT");
    settings.debug = debugRequested(environmentVariable("STROBELINK_DEBUG"));
    return settings;
}

} // namespace strobelink::runtime
