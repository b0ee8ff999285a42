// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// What the runtime changes about the process as a whole: made by
// openClosedStandardStreams and setUpProcess and undone by ~ProcessState, all
// in process_state.cpp, the one place where the programs' process-wide
// changes are made. The engine keeps the state while it runs.
#pragma once

#include "runtime/core/signal_relay.h"
#include "runtime/core/teardown_bound.h"
#include "runtime/result.h"

#include <QCoreApplication>
#include <QtMessageHandler>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace strobelink::runtime {

struct ProcessState {
    ProcessState() = default;
    ~ProcessState(); // undoes it all, in the reverse order of its making
    ProcessState(const ProcessState &) = delete;
    ProcessState &operator=(const ProcessState &) = delete;

    std::optional<QtMessageHandler> replacedMessageHandler; // Qt's, while ours is in place
    // The Qt application, unless one was there already, and the arguments
    // it keeps pointers to: the program's name only.
    std::string applicationName;
    int applicationArgc = 1;
    std::array<char *, 2> applicationArgv {};
    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<SignalRelay> signalRelay;
    std::unique_ptr<TeardownBound> teardownBound; // armed when the event loop ends, with a display
};

// First of all, before anything opens a file.
void openClosedStandardStreams();

struct ProcessNeeds {
    bool window; // the panels are shown in windows
    bool debug;  // failures are said on standard error
    std::string programName;
    std::filesystem::path executableDirectory;
};

Result<std::unique_ptr<ProcessState>> setUpProcess(const ProcessNeeds &needs);

// Qt's icon search paths, as a window's start sets them: the programs' own
// icons beside them or under their prefix. After the Qt application exists.
void findIconsBeside(const std::filesystem::path &programs);

} // namespace strobelink::runtime
