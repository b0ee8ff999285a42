// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tests/support/virtual_runtime.h"

#include "runtime/core/process_state.h"
#include "runtime/core/signal_relay.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace strobelink::testing {

namespace {

// The engine owns its clock and register; these stand in for the runtime's
// own, which the test keeps.
class LentClock final : public runtime::Clock {
public:
    // Forwards to the test's clock, so the engine can own and destroy this wrapper while the
    // VirtualClock lives on in the runtime.
    explicit LentClock(Clock &clock) : clock_(clock) {}
    Duration now() const override { return clock_.now(); }
    void sleepFor(Duration period) override { clock_.sleepFor(period); }

private:
    Clock &clock_;
};

// Forwards every call, the signal-handler rest included, so the recording register sees all the
// engine does and outlives the engine's teardown.
class LentRegister final : public runtime::LinkRegister {
public:
    explicit LentRegister(LinkRegister &linkRegister) : register_(linkRegister) {}
    std::uint8_t read() override { return register_.read(); }
    Result<void> write(std::uint8_t value) override { return register_.write(value); }
    void restFromSignalHandler(std::uint8_t restValue) noexcept override { register_.restFromSignalHandler(restValue); }
    Result<void> stillAtItsPath() const override { return register_.stillAtItsPath(); }

private:
    LinkRegister &register_;
};

} // namespace

// clock_ is declared before register_, so it is built first and *clock_ is valid when the register
// takes it.
VirtualRuntime::VirtualRuntime(const VirtualRuntimeOptions &options)
    : clock_(std::make_unique<VirtualClock>()),
      register_(std::make_unique<RecordingRegister>(*clock_, options.initialRegister)) {
    runtime::EngineOptions engine;
    engine.mode = options.mode;
    engine.clock = std::make_unique<LentClock>(*clock_);
    engine.linkRegister = std::make_unique<LentRegister>(*register_);
    engine.symbols = options.symbols;
    engine.controls = options.controls;
    engine.console = options.console;
    engine.programName = "test";
    // An empty panelDirectory means the build's own panel files; a test with edited ones passes an
    // EditedPanelFile's directory().
    engine.executableDirectory = options.panelDirectory.empty() ? binaryDirectory() : options.panelDirectory;
    engine.debug = options.debug;
    if (options.handleSignals) {
        // The program's signal relay alone: the rest of a process's setup
        // (its Qt application, its streams) is the test's own.
        auto relay = runtime::SignalRelay::install();
        // A failed install throws before any engine starts.
        if (!relay)
            throw std::runtime_error {relay.error()};
        engine.process = std::make_unique<runtime::ProcessState>();
        engine.process->signalRelay = std::move(*relay);
    }
    // Throwing here ends the constructor, so the destructor never runs and never stops the runtime
    // that is already running.
    if (!runtime::startEngine(std::move(engine)))
        throw std::logic_error {"a runtime is running already"};
}

VirtualRuntime::~VirtualRuntime() { stop(); }

void VirtualRuntime::stop() { runtime::stopEngine(); }

// In write order; a failed write has no entry.
std::vector<std::uint8_t> VirtualRuntime::writtenValues() const {
    std::vector<std::uint8_t> values;
    for (const auto &write : register_->writes())
        values.push_back(write.value);
    return values;
}

// STROBELINK_BINARY_DIR is a macro the build defines.
std::filesystem::path binaryDirectory() { return STROBELINK_BINARY_DIR; }

// Edits apply in order, each to the text the earlier ones left; a file that cannot be read gives
// empty text.
EditedPanelFile::EditedPanelFile(std::string_view name, std::span<const Edit> edits) {
    std::ifstream original {binaryDirectory() / name};
    std::string text {std::istreambuf_iterator<char> {original}, {}};
    for (const auto &[from, to] : edits) {
        std::size_t at = text.find(from);
        if (at == std::string::npos)
            throw std::invalid_argument {std::string {name} + " has no \"" + std::string {from} + "\" to edit"};
        // The search resumes past the replacement, so a `to` that holds `from` is not rewritten
        // again: from "a" to "aa" on "a" gives "aa", as the next search starts at 2 and finds
        // nothing.
        for (; at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    // mkdtemp fills in the XXXXXX inside folder's own buffer.
    std::string folder = (std::filesystem::temp_directory_path() / "strobelink-panel.XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error {"no temporary folder"};
    directory_ = folder;
    // The copy keeps its name, so the engine finds it under directory() as it would under
    // binaryDirectory().
    std::ofstream {directory_ / name} << text;
}

EditedPanelFile::~EditedPanelFile() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    std::filesystem::remove_all(directory_, ignored);
}

} // namespace strobelink::testing
