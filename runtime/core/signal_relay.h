// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Turns SIGINT, SIGTERM and SIGHUP into a call on the event loop, so that a
// callback in progress (a transmission, say) always finishes first; puts the
// link register back at rest before the program dies of any other signal it
// can catch; and ignores SIGPIPE, so that a reader gone away is a failed
// write, not the end of the program.
#pragma once

#include "runtime/registers/link_register.h"

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace strobelink::runtime {

class SignalRelay {
public:
    explicit SignalRelay(std::function<void()> onStopRequest);
    ~SignalRelay();
    SignalRelay(const SignalRelay &) = delete;
    SignalRelay &operator=(const SignalRelay &) = delete;

    // While set, a fatal signal first writes `restValue` to the register.
    static void guardRegister(LinkRegister *linkRegister, std::uint8_t restValue);

    // Whether a stop signal came that has not been taken yet: a callback
    // that runs long can look without waiting for the event loop.
    static bool stopSignalled();
    // Takes it: true once per stop signal (or burst of them).
    static bool takeStopSignal();

private:
    std::function<void()> onStopRequest_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // What each signal did before, put back when the relay goes.
    std::vector<std::pair<int, struct sigaction>> previous_;
};

} // namespace strobelink::runtime
