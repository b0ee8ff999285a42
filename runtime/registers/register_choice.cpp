// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/register_choice.h"

#include "runtime/registers/parport_register.h"
#include "runtime/registers/port_map.h"
#include "runtime/registers/shared_register.h"

namespace strobelink::runtime {

namespace {

bool namesParport(std::string_view portSetting) { return portSetting.starts_with(parportSettingPrefix); }

} // namespace

Result<std::unique_ptr<LinkRegister>> openRegister(std::string_view portSetting, RegisterAccess access) {
    if (namesParport(portSetting)) {
        return parseParportRequest(portSetting)
            .and_then(ParportRegister::open)
            .map([](std::unique_ptr<ParportRegister> port) -> std::unique_ptr<LinkRegister> { return port; });
    }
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

std::string describeRegister(std::string_view portSetting) {
    return portSetting.empty() ? defaultSharedRegisterPath().string() : std::string {portSetting};
}

} // namespace strobelink::runtime
