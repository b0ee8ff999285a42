// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A runtime started in-process for a test: a recording register on a virtual
// clock, console or window panels, and the test's own callbacks.
#pragma once

#include "runtime/core/engine.h"
#include "tests/support/recording_register.h"
#include "tests/support/virtual_clock.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace strobelink::testing {

struct VirtualRuntimeOptions {
    std::uint8_t initialRegister = 0x80;
    std::span<const NamedSymbol> symbols;
    std::span<const ControlNeed> controls;
    runtime::PanelMode mode = runtime::PanelMode::console;
    runtime::ConsoleStreams console{-1, -1, -1};
    std::filesystem::path panelDirectory;
};

class VirtualRuntime {
public:
    explicit VirtualRuntime(VirtualRuntimeOptions options = {});
    ~VirtualRuntime();
    VirtualRuntime(const VirtualRuntime &) = delete;
    VirtualRuntime &operator=(const VirtualRuntime &) = delete;

    VirtualClock &clock() { return *clock_; }
    RecordingRegister &linkRegister() { return *register_; }
    std::vector<std::uint8_t> writtenValues() const;

private:
    VirtualClock *clock_;         // owned by the engine
    RecordingRegister *register_; // owned by the engine
};

// Where the build put the programs and their panel files.
std::filesystem::path binaryDirectory();

} // namespace strobelink::testing
