// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Turns SIGINT, SIGTERM and SIGHUP into a call on the event loop, so that a
// callback in progress (a transmission, say) always finishes first; puts the
// link register back at rest before the program dies of any other signal it
// can catch; and ignores SIGPIPE and SIGXFSZ, so that a reader gone away or a
// file size limit is a failed write, not the end of the program.
#pragma once

#include "runtime/registers/link_register.h"
#include "runtime/result.h"

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace strobelink::runtime {

class SignalRelay {
    struct Key {};

public:
    // Every handler in place, or none and the reason: the programs' promises
    // on signals rest on all of them. Once per process, with a Qt
    // application running (the stop is relayed through its event loop).
    static Result<std::unique_ptr<SignalRelay>> install();
    explicit SignalRelay(Key) {}
    ~SignalRelay();
    SignalRelay(const SignalRelay &) = delete;
    SignalRelay &operator=(const SignalRelay &) = delete;

    // Who is told of a stop signal, on the event loop.
    void onStop(std::function<void()> onStopRequest) { onStopRequest_ = std::move(onStopRequest); }

    // While set, a fatal signal first writes `restValue` to the register.
    static void guardRegister(LinkRegister *linkRegister, std::uint8_t restValue);
    // What a fatal signal does first, for an end that is not a signal (a
    // teardown that hangs): system calls only.
    static void restGuardedRegister() noexcept;

    // Whether a stop signal came that has not been taken yet: a callback
    // that runs long can look without waiting for the event loop.
    static bool stopSignalled();
    // Whether a stop signal has come at all, taken or not.
    static bool stopEverSignalled();
    // Each stop signal from now on also adds one to this eventfd (-1: none),
    // with or without a relay: a thread that waits on it hears of a stop
    // however busy the event loop is.
    static void wakeOnStop(int eventFd);
    // Takes it: true once per stop signal (or burst of them).
    static bool takeStopSignal();

private:
    std::function<void()> onStopRequest_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // What each signal did before, put back when the relay goes.
    std::vector<std::pair<int, struct sigaction>> previous_;
};

} // namespace strobelink::runtime
