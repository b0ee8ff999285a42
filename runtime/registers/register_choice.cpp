// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/register_choice.h"

#include "runtime/registers/parport/parport_register.h"
#include "runtime/registers/port_map.h"
#include "runtime/registers/shared/shared_register.h"

#include <algorithm>
#include <array>

namespace strobelink::runtime {

namespace {

using Opened = Result<std::unique_ptr<LinkRegister>>;

Opened openParport(std::string_view portSetting, RegisterAccess) {
    return parseParportRequest(portSetting)
        .and_then(ParportRegister::open)
        .map([](std::unique_ptr<ParportRegister> port) -> std::unique_ptr<LinkRegister> { return port; });
}

Opened openFile(std::string_view portSetting, RegisterAccess access) {
    // A direction is a real port's: a file has no lines to turn, and the
    // setting would else name a file "...:input" in silence.
    if (portSetting.ends_with(parportInputSuffix))
        return Failure {"STROBELINK_PORT=" + std::string {portSetting} +
                        ": :input turns a parallel port's data lines to input and is for parport settings only; a "
                        "register file cannot be named so"};
    const std::filesystem::path path =
        portSetting.empty() ? defaultSharedRegisterPath() : std::filesystem::path {portSetting};
    return SharedRegister::open(path, registerRestValue, access)
        .map([](std::unique_ptr<SharedRegister> shared) -> std::unique_ptr<LinkRegister> { return shared; });
}

// The backends by the start of the settings they take: the first that
// matches opens the register. A new backend is a row here.
struct Backend {
    std::string_view prefix;
    Opened (*open)(std::string_view portSetting, RegisterAccess access);
};
constexpr std::array backends {
    Backend {parportSettingPrefix, openParport},
    Backend {"", openFile}, // a file's path, or none: this user's shared memory
};

} // namespace

Opened openRegister(std::string_view portSetting, RegisterAccess access) {
    const auto chosen = std::ranges::find_if(
        backends, [portSetting](const Backend &backend) { return portSetting.starts_with(backend.prefix); });
    return chosen->open(portSetting, access);
}

std::string describeRegister(std::string_view portSetting) {
    return portSetting.empty() ? defaultSharedRegisterPath().string() : std::string {portSetting};
}

} // namespace strobelink::runtime
