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
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace strobelink::testing {

struct VirtualRuntimeOptions {
    std::uint8_t initialRegister = 0x80;
    std::span<const NamedSymbol> symbols;
    std::span<const ControlNeed> controls;
    runtime::PanelMode mode = runtime::PanelMode::console;
    runtime::ConsoleStreams console {-1, -1, -1};
    std::filesystem::path panelDirectory;
    bool debug = false;         // the debug lines on standard error, as STROBELINK_DEBUG=1 gives
    bool handleSignals = false; // the program's signal handling, the crash path included
};

class VirtualRuntime {
public:
    explicit VirtualRuntime(const VirtualRuntimeOptions &options = {});
    ~VirtualRuntime();
    VirtualRuntime(const VirtualRuntime &) = delete;
    VirtualRuntime &operator=(const VirtualRuntime &) = delete;

    VirtualClock &clock() { return *clock_; }
    RecordingRegister &linkRegister() { return *register_; }
    std::vector<std::uint8_t> writtenValues() const;

    // Tears the runtime down as a program's end does; the clock and the
    // register stay, with what the teardown wrote.
    void stop();

private:
    // Lent to the engine, so that they outlive it.
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<RecordingRegister> register_;
};

// Where the build put the programs and their panel files.
std::filesystem::path binaryDirectory();

// A folder of its own holding a copy of one of the build's panel files, each
// edit's first text replaced by its second wherever it is (it must be); removed
// when it goes.
class EditedPanelFile {
public:
    using Edit = std::pair<std::string_view, std::string_view>;
    EditedPanelFile(std::string_view name, std::span<const Edit> edits);
    ~EditedPanelFile();
    EditedPanelFile(const EditedPanelFile &) = delete;
    EditedPanelFile &operator=(const EditedPanelFile &) = delete;

    const std::filesystem::path &directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

} // namespace strobelink::testing
