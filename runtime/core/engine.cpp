// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/core/engine.h"

#include "runtime/panel_file/panel_file.h"
#include "runtime/panel_file/panel_locator.h"
#include "runtime/panels/window_view.h"

#include <unistd.h>

namespace strobelink::runtime {

namespace {

// How often a callback that asks whether to quit lets a window's input in:
// often enough that a click is answered at once, seldom enough to cost the
// callback nothing to speak of.
constexpr Duration inputLookInterval = std::chrono::milliseconds {50};

// How often the register's path is looked at, to see that it still leads to
// the file opened: one lstat, seldom enough to cost nothing.
constexpr Duration registerPathLookInterval = std::chrono::seconds {1};

std::unique_ptr<Engine> &engineSlot() {
    static std::unique_ptr<Engine> slot;
    return slot;
}

} // namespace

Engine::Engine(EngineOptions options) : options_(std::move(options)) {
    if (handlesSignals())
        options_.process->signalRelay->onStop([this] { requestStop(); });
}

Engine::~Engine() {
    // The register at rest before anything that may wait on a display.
    if (registerLastWritten_ && registerRestValue_ && *registerLastWritten_ != *registerRestValue_)
        options_.linkRegister->write(*registerRestValue_);
    panels_.clear();
    options_.process.reset();
}

// A register replaced or removed under the program splits the link in
// silence: the program goes on with the file it opened, and says so once.
void Engine::lookAtRegisterPath() {
    if (registerMoved_)
        return;
    const Duration now = clock().now();
    if (registerPathLookedAt_ && now - *registerPathLookedAt_ < registerPathLookInterval)
        return;
    registerPathLookedAt_ = now;
    const Result<void> there = options_.linkRegister->stillAtItsPath();
    if (there)
        return;
    registerMoved_ = true;
    say(Reach::onceShown, "the link register " + there.error());
}

void Engine::writeRegister(std::uint8_t value) {
    lookAtRegisterPath();
    // Only a program that writes the register puts it back when it dies: a
    // reader leaves it to the writer.
    if (!registerLastWritten_ && registerRestValue_ && handlesSignals())
        SignalRelay::guardRegister(options_.linkRegister.get(), *registerRestValue_);
    registerLastWritten_ = value;
    // A write lost (a file size limit, a full file system) is said once, in
    // the window too: the link is broken until the cause goes, and saying
    // each would flood.
    if (auto written = options_.linkRegister->write(value); !written) {
        failedWhileRunning_ = true;
        say(Reach::onceShown, "a write to the link register was lost: " + written.error());
    }
}

void Engine::setRegisterRestValue(std::uint8_t value) {
    registerRestValue_ = value;
    if (registerLastWritten_ && handlesSignals())
        SignalRelay::guardRegister(options_.linkRegister.get(), value);
}

int Engine::loadPanel(std::string_view fileName, int panelId) {
    const auto path = locatePanelFile(fileName, options_.executableDirectory);
    const auto refused = [&](RuntimeError code, const std::string &why) {
        say(Reach::debugging, "LoadPanel: " + std::string {RuntimeErrorString(code)} + " (panel " +
                                  std::to_string(panelId) + "): " + why);
        return code;
    };
    Result<PanelDefinition> loaded = loadPanelFile(path, panelId, options_.symbols);
    if (!loaded)
        return refused(RUNTIME_ERROR_PANEL_FILE, loaded.error());
    if (auto met = meetsNeeds(*loaded, options_.controls, options_.symbols); !met)
        return refused(RUNTIME_ERROR_PANEL_LACKS_CONTROL, met.error());
    const int handle = nextHandle_++;
    Panel::ViewFactory makeView;
    if (options_.mode == PanelMode::window)
        makeView = makeWindowView;
    else
        makeView = [this](Panel &panel) {
            return makeConsoleView(
                panel, options_.console, options_.programName, [this] { return stopAsked(); },
                [this] { failedWhileRunning_ = true; });
        };
    panels_[handle] = std::make_unique<Panel>(
        handle, std::move(*loaded), makeView,
        [this](Panel &panel, const ControlDefinition &control, int event, const std::function<void()> &callback) {
            gate(panel, control, event, callback);
        });
    return handle;
}

Panel *Engine::panel(int handle) {
    const auto found = panels_.find(handle);
    return found == panels_.end() ? nullptr : found->second.get();
}

bool Engine::displayPanel(int handle) {
    Panel *shown = panel(handle);
    if (shown == nullptr)
        return false;
    shown->show();
    lastDisplayed_ = handle;
    return true;
}

bool Engine::discardPanel(int handle) { return panels_.erase(handle) == 1; }

int Engine::run() {
    if (pendingQuit_)
        return *std::exchange(pendingQuit_, std::nullopt);
    QEventLoop loop;
    loop_ = &loop;
    quitting_ = false;
    const int code = loop.exec();
    loop_ = nullptr;
    // From here on the program ends, whatever its display does.
    if (handlesSignals() && options_.process->teardownBound)
        options_.process->teardownBound->arm(endStatus(code));
    return code;
}

void Engine::quit(int code) {
    if (loop_ != nullptr) {
        quitting_ = true;
        loop_->exit(code);
    } else {
        pendingQuit_ = code;
    }
}

void Engine::requestStop() {
    if (callbacksRunning_ > 0)
        stopDeferred_ = true;
    else
        stopNow();
}

bool Engine::quitPending() {
    if (callbacksRunning_ > 0 && options_.mode == PanelMode::window) {
        const Duration now = clock().now();
        if (now - lastLookAtInput_ >= inputLookInterval) {
            lastLookAtInput_ = now;
            QCoreApplication::processEvents();
        }
    }
    return stopAsked();
}

bool Engine::stopAsked() const {
    return stopDeferred_ || quitting_ || (handlesSignals() && SignalRelay::stopSignalled());
}

bool Engine::takeDeferredStop() {
    const bool asked = std::exchange(stopDeferred_, false);
    const bool signalled = handlesSignals() && SignalRelay::takeStopSignal();
    return asked || signalled;
}

// Callbacks run one at a time, and none once the loop is told to end.
void Engine::gate(Panel &panel, const ControlDefinition &control, int event, const std::function<void()> &callback) {
    const bool closing = event == EVENT_COMMIT && panel.definition().closeControl == control.id;
    if (callbacksRunning_ > 0) {
        // Only while a running callback lets input in: a quit is kept for
        // when it returns; anything else would run one callback inside
        // another (a timer's tick, say) and is dropped.
        if (closing)
            stopDeferred_ = true;
        return;
    }
    if (quitting_)
        return;
    if (closing)
        takeDeferredStop(); // this is the stop
    else if (takeDeferredStop()) {
        // Asked for since the last callback: stop before anything else,
        // such as another line.
        stopNow();
        return;
    }
    ++callbacksRunning_;
    callback();
    --callbacksRunning_;
    if (takeDeferredStop())
        stopNow();
}

void Engine::stopNow() {
    Panel *target = panel(lastDisplayed_);
    if (target != nullptr && target->definition().closeControl)
        target->operate(*target->definition().closeControl);
    else
        quit(0);
}

void Engine::say(Reach reach, const std::string &message) {
    if (reach == Reach::debugging ? !options_.debug : !said_.insert(message).second)
        return;
    if (options_.console.errors >= 0) {
        const std::string line = options_.programName + ": " + message + "\n";
        // One write, and no retry: what cannot be said now is not worth a stall.
        [[maybe_unused]] const ssize_t written = ::write(options_.console.errors, line.data(), line.size());
    }
    if (reach == Reach::onceShown)
        for (const auto &[handle, shown] : panels_)
            shown->showNotice(message);
}

Engine *engine() { return engineSlot().get(); }

bool startEngine(EngineOptions options) {
    if (engineSlot())
        return false;
    engineSlot() = std::make_unique<Engine>(std::move(options));
    return true;
}

void stopEngine() { engineSlot().reset(); }

} // namespace strobelink::runtime
