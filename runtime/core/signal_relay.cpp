// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/core/signal_relay.h"
#include "runtime/posix/errno_reason.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace strobelink::runtime {

namespace {

// Signal handlers reach only these.
std::array<int, 2> stopPipe {-1, -1};
std::atomic<bool> stopSignal {false};
// Set by the first stop signal and never taken: how long ago a stop came
// bounds how long the program may take to end (TeardownBound).
std::atomic<bool> anyStopCame {false};
// An eventfd told of each stop signal, for a thread that must not wait on
// the event loop to hear of it; -1 for none.
std::atomic<int> stopEventFd {-1};
std::atomic<LinkRegister *> guardedRegister {nullptr};
std::atomic<std::uint8_t> guardedRestValue {0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<LinkRegister *>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

enum class OnSignal {
    stop,   // asks the program to end, between callbacks
    fatal,  // the register goes to rest, then the signal's own default ends the program
    ignore, // nothing: the call it interrupts fails instead
};

struct SignalAction {
    int signalNumber;
    OnSignal action;
};

// Every signal that can be caught and whose default ends the process, so
// that only SIGKILL can leave the register away from rest. The real-time
// signals, numbered at run time, are fatal ones too.
constexpr std::array signalActions {
    SignalAction {SIGINT, OnSignal::stop},    SignalAction {SIGTERM, OnSignal::stop},
    SignalAction {SIGHUP, OnSignal::stop},    SignalAction {SIGPIPE, OnSignal::ignore},
    SignalAction {SIGXFSZ, OnSignal::ignore}, SignalAction {SIGQUIT, OnSignal::fatal},
    SignalAction {SIGILL, OnSignal::fatal},   SignalAction {SIGTRAP, OnSignal::fatal},
    SignalAction {SIGABRT, OnSignal::fatal},  SignalAction {SIGBUS, OnSignal::fatal},
    SignalAction {SIGFPE, OnSignal::fatal},   SignalAction {SIGUSR1, OnSignal::fatal},
    SignalAction {SIGSEGV, OnSignal::fatal},  SignalAction {SIGUSR2, OnSignal::fatal},
    SignalAction {SIGALRM, OnSignal::fatal},  SignalAction {SIGSTKFLT, OnSignal::fatal},
    SignalAction {SIGXCPU, OnSignal::fatal},  SignalAction {SIGVTALRM, OnSignal::fatal},
    SignalAction {SIGPROF, OnSignal::fatal},  SignalAction {SIGIO, OnSignal::fatal},
    SignalAction {SIGPWR, OnSignal::fatal},   SignalAction {SIGSYS, OnSignal::fatal},
};

std::vector<SignalAction> allSignalActions() {
    std::vector<SignalAction> actions {signalActions.begin(), signalActions.end()};
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
        actions.push_back({realTime, OnSignal::fatal});
    return actions;
}

bool isRealTime(int signalNumber) { return signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX; }

extern "C" void onStopSignal(int) {
    const int savedErrno = errno;
    stopSignal.store(true);
    anyStopCame.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
    if (const int eventFd = stopEventFd.load(); eventFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t told = ::write(eventFd, &one, sizeof one);
    }
    errno = savedErrno;
}

extern "C" void onFatalSignal(int signalNumber) {
    SignalRelay::restGuardedRegister();
    // The handler was installed to run once; the default action follows.
    ::raise(signalNumber);
}

struct sigaction handlerFor(OnSignal action) {
    struct sigaction handling {};
    sigemptyset(&handling.sa_mask);
    switch (action) {
    case OnSignal::stop:
        handling.sa_handler = onStopSignal;
        handling.sa_flags = SA_RESTART;
        break;
    case OnSignal::fatal:
        handling.sa_handler = onFatalSignal;
        handling.sa_flags = SA_RESETHAND | SA_NODEFER;
        break;
    case OnSignal::ignore:
        handling.sa_handler = SIG_IGN;
        break;
    }
    return handling;
}

} // namespace

Result<std::unique_ptr<SignalRelay>> SignalRelay::install() {
    stopSignal.store(false);
    if (::pipe2(stopPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return describeErrno("signal handling: no pipe for stop signals");
    auto relay = std::make_unique<SignalRelay>(Key {});
    relay->notifier_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(relay->notifier_.get(), &QSocketNotifier::activated, [relay = relay.get()] {
        char drained[64];
        while (::read(stopPipe[0], drained, sizeof drained) > 0) {
        }
        // Not if the engine took it already, between two callbacks.
        if (takeStopSignal() && relay->onStopRequest_)
            relay->onStopRequest_();
    });
    for (const SignalAction &entry : allSignalActions()) {
        struct sigaction before {};
        if (::sigaction(entry.signalNumber, nullptr, &before) != 0)
            return describeErrno("signal handling: signal " + std::to_string(entry.signalNumber));
        // A real-time signal that a library of the process already handles
        // is that library's own. The others are taken whatever was there, a
        // sanitizer's crash report included: the register at rest comes first.
        if (isRealTime(entry.signalNumber) && before.sa_handler != SIG_DFL)
            continue;
        const struct sigaction handling = handlerFor(entry.action);
        if (::sigaction(entry.signalNumber, &handling, nullptr) != 0)
            return describeErrno("signal handling: signal " + std::to_string(entry.signalNumber));
        // An ignored signal stays ignored for the life of the process: a
        // write after the runtime has closed (a failed start's debug line,
        // the last flush) fails as any other does.
        if (entry.action != OnSignal::ignore)
            relay->previous_.emplace_back(entry.signalNumber, before);
    }
    return relay;
}

SignalRelay::~SignalRelay() {
    guardRegister(nullptr, 0);
    for (const auto &[signalNumber, before] : previous_)
        ::sigaction(signalNumber, &before, nullptr);
    notifier_.reset();
    for (int &fd : stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    stopSignal.store(false);
}

void SignalRelay::guardRegister(LinkRegister *linkRegister, std::uint8_t restValue) {
    guardedRestValue.store(restValue);
    guardedRegister.store(linkRegister);
}

void SignalRelay::restGuardedRegister() noexcept {
    if (LinkRegister *linkRegister = guardedRegister.load())
        linkRegister->restFromSignalHandler(guardedRestValue.load());
}

bool SignalRelay::stopSignalled() { return stopSignal.load(); }

bool SignalRelay::stopEverSignalled() { return anyStopCame.load(); }

void SignalRelay::wakeOnStop(int eventFd) { stopEventFd.store(eventFd); }

bool SignalRelay::takeStopSignal() { return stopSignal.exchange(false); }

} // namespace strobelink::runtime
