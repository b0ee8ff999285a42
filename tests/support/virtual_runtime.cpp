// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tests/support/virtual_runtime.h"

#include <stdexcept>

namespace strobelink::testing {

namespace {

// The engine owns its clock and register; these stand in for the runtime's
// own, which the test keeps.
class LentClock final : public runtime::Clock {
public:
    explicit LentClock(Clock &clock) : clock_(clock) {}
    Duration now() const override { return clock_.now(); }
    void sleepFor(Duration period) override { clock_.sleepFor(period); }

private:
    Clock &clock_;
};

class LentRegister final : public runtime::LinkRegister {
public:
    explicit LentRegister(LinkRegister &linkRegister) : register_(linkRegister) {}
    std::uint8_t read() override { return register_.read(); }
    void write(std::uint8_t value) override { register_.write(value); }
    void restFromSignalHandler(std::uint8_t restValue) noexcept override { register_.restFromSignalHandler(restValue); }

private:
    LinkRegister &register_;
};

} // namespace

VirtualRuntime::VirtualRuntime(const VirtualRuntimeOptions &options)
    : clock_(std::make_unique<VirtualClock>()),
      register_(std::make_unique<RecordingRegister>(*clock_, options.initialRegister)) {
    runtime::EngineOptions engine;
    engine.mode = options.mode;
    engine.clock = std::make_unique<LentClock>(*clock_);
    engine.linkRegister = std::make_unique<LentRegister>(*register_);
    engine.symbols = options.symbols;
    engine.console = options.console;
    engine.programName = "test";
    engine.executableDirectory = options.panelDirectory.empty() ? binaryDirectory() : options.panelDirectory;
    engine.debug = options.debug;
    engine.handleSignals = options.handleSignals;
    if (!runtime::startEngine(std::move(engine)))
        throw std::logic_error{"a runtime is running already"};
}

VirtualRuntime::~VirtualRuntime() { stop(); }

void VirtualRuntime::stop() { runtime::stopEngine(); }

std::vector<std::uint8_t> VirtualRuntime::writtenValues() const {
    std::vector<std::uint8_t> values;
    for (const auto &write : register_->writes())
        values.push_back(write.value);
    return values;
}

std::filesystem::path binaryDirectory() { return STROBELINK_BINARY_DIR; }

} // namespace strobelink::testing
