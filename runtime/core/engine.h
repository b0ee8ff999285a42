// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The runtime's state: the event loop, the panels, the clock and the link
// register, for the one program in this process.
#pragma once

#include "runtime/clock/clock.h"
#include "runtime/core/process_state.h"
#include "runtime/panels/console_view.h"
#include "runtime/panels/panel.h"
#include "runtime/registers/link_register.h"
#include "runtime/runtime.h"

#include <QEventLoop>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace strobelink::runtime {

enum class PanelMode { window, console };

struct EngineOptions {
    PanelMode mode = PanelMode::console;
    std::unique_ptr<LinkRegister> linkRegister;
    std::unique_ptr<Clock> clock;
    std::span<const NamedSymbol> symbols;
    std::span<const ControlNeed> controls; // what the program relies on in its panels
    ConsoleStreams console;
    std::string programName;
    std::filesystem::path executableDirectory; // where bare panel file names are looked for
    bool debug = false;                        // say on standard error why things failed
    // What start-up changed about the process: its signal handling and Qt
    // application among them. None for an engine inside a test's process.
    std::unique_ptr<ProcessState> process;
};

class Engine {
public:
    explicit Engine(EngineOptions options);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    Clock &clock() { return *options_.clock; }
    std::uint8_t readRegister() {
        lookAtRegisterPath();
        return options_.linkRegister->read();
    }
    void writeRegister(std::uint8_t value);
    // The status the program ends with, from the one its main returned: a
    // normal end (0) is `failedWhileRunningStatus` once the run failed on
    // the way (a write to the register lost, so that a line may not have
    // gone out; standard input that could not be read), whatever main made
    // of it.
    int endStatus(int status) const { return status == 0 && failedWhileRunning_ ? failedWhileRunningStatus : status; }
    static constexpr int failedWhileRunningStatus = 1;
    // The register's rest value: what it is left at when the program ends,
    // once written (SetPortValueAtExit).
    void setRegisterRestValue(std::uint8_t value);

    int loadPanel(std::string_view fileName, int panelId);
    Panel *panel(int handle);
    bool discardPanel(int handle);
    bool displayPanel(int handle);

    int run();
    void quit(int code);

    // What a stop signal does: the panel's close control is operated once
    // no callback runs, and before any other callback.
    void requestStop();
    // Whether the program has been asked to stop, or is quitting, and the
    // event loop has not yet ended. Called by a callback that may run long,
    // which then ends its work early; in a window it also lets the user's
    // input in now and then, so that closing or quitting is seen at all.
    bool quitPending();

    // How far the runtime's word on a failure goes.
    enum class Reach {
        debugging, // why a call failed: standard error, when asked to debug
        once,      // a loss that would else go unsaid: standard error, the first time
        onceShown, // as once, and in every window, where standard error may
                   // have no reader (a program started from the desktop's menu)
    };
    // Says `message`, prefixed with the program's name, as far as `reach`
    // goes; a once-said message said again goes nowhere.
    void say(Reach reach, const std::string &message);

private:
    // Asked to stop, by a signal or the user, or quitting.
    bool stopAsked() const;
    bool handlesSignals() const { return options_.process != nullptr; }
    // Closes the shown panel, as its close control does, or quits.
    void stopNow();
    // A stop asked for since the last callback, by a signal or deferred.
    bool takeDeferredStop();
    void lookAtRegisterPath();
    void gate(Panel &panel, const ControlDefinition &control, int event, const std::function<void()> &callback);

    EngineOptions options_;
    std::map<int, std::unique_ptr<Panel>> panels_;
    int nextHandle_ = 1;
    int lastDisplayed_ = -1;
    QEventLoop *loop_ = nullptr;
    std::optional<int> pendingQuit_;
    int callbacksRunning_ = 0;
    bool stopDeferred_ = false; // asked for while a callback ran
    bool quitting_ = false;     // the loop has been told to end: no callback starts
    Duration lastLookAtInput_ {};
    std::optional<std::uint8_t> registerRestValue_;
    std::optional<std::uint8_t> registerLastWritten_;
    std::set<std::string> said_;
    std::optional<Duration> registerPathLookedAt_;
    bool registerMoved_ = false;      // said once; nothing more to look for
    bool failedWhileRunning_ = false; // see endStatus
};

// The engine of this process, once initialised.
Engine *engine();
// False if there is one already.
bool startEngine(EngineOptions options);
void stopEngine();

} // namespace strobelink::runtime
