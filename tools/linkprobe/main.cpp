// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// linkprobe: watches the strobe link's register without touching it (opened
// for reading only: nothing created, nothing filled), and prints every change
// and the lines the changes carry.
#include "dump_file.h"
#include "options.h"
#include "runtime/posix/errno_reason.h"
#include "runtime/registers/register_choice.h"
#include "runtime/settings/settings.h"
#include "trace_listener.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace strobelink::probe;
namespace runtime = strobelink::runtime;

// What a reader that has stalled may leave queued: minutes of a busy link's
// dump, a few MiB at most.
constexpr std::size_t dumpQueueBytes = std::size_t {8} << 20;
constexpr std::size_t traceQueueBytes = std::size_t {1} << 20;
// How long a stop waits for a reader to take what is queued.
constexpr std::chrono::milliseconds readerPatienceAtStop {300}; // for each of three outputs

// Set by SIGINT and SIGTERM; the poll loop looks at it between bursts.
std::atomic<bool> stopRequested {false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void requestStop(int) { stopRequested.store(true, std::memory_order_relaxed); }

// What the probe does on each signal it handles: a table, read once.
struct SignalHandling {
    int signalNumber;
    void (*handler)(int);
};
const SignalHandling signalHandling[] = {
    {SIGINT, requestStop},
    {SIGTERM, requestStop},
    // A reader that goes away (a viewer closed, `| head`) or a file size
    // limit shows as a failed write, which ends the run, not as a signal
    // that kills it.
    {SIGPIPE, SIG_IGN},
    {SIGXFSZ, SIG_IGN},
};

bool installSignalHandling() {
    for (const SignalHandling &entry : signalHandling) {
        struct sigaction action {};
        action.sa_handler = entry.handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // output interrupted by the signal goes on
        if (::sigaction(entry.signalNumber, &action, nullptr) != 0)
            return false;
    }
    return true;
}

// What the probe changes about its process, all of it, here. The kernel's
// default timer slack of 50 us would stretch every pause between reads; the
// signals above stop the run or fail a write. (A claim of a real port
// installs its deadline's handler only while it waits:
// runtime/registers/parport/claim_deadline.h.)
bool setUpProcess() {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return installSignalHandling();
}

std::string summary(const PollStatistics &statistics, const std::string &dumpMarks) {
    const double seconds = std::chrono::duration<double>(statistics.end).count();
    const double readsPerSecond = seconds > 0 ? static_cast<double>(statistics.reads) / seconds : 0;
    const auto longestGap = std::chrono::duration_cast<std::chrono::microseconds>(statistics.longestGap);
    std::ostringstream text;
    text << "linkprobe: " << statistics.reads << " reads in " << seconds << " s (" << std::lround(readsPerSecond)
         << " a second); longest gap between reads " << longestGap.count() << " us, "
         << statistics.gapsOverOneMillisecond << " gaps over 1 ms" << dumpMarks << '\n';
    return text.str();
}

// Said on standard error where the queue of it may not be usable: only if
// it can take the line at once.
void sayIfStandardErrorCan(const std::string &text) {
    pollfd watched {STDERR_FILENO, POLLOUT, 0};
    if (::poll(&watched, 1, 0) == 1 && (watched.revents & POLLOUT) != 0) [[maybe_unused]]
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

// Where the trace, the dump and the notices go, each through a queue of its
// own, so that no reader keeps the reads waiting.
struct Outputs {
    Outputs(const Options &options, runtime::FileDescriptor dumpFile)
        : vcdToStdout(options.vcdPath == "-"),
          standardOutput(STDOUT_FILENO, vcdToStdout ? dumpQueueBytes : traceQueueBytes),
          standardError(STDERR_FILENO, traceQueueBytes), dumpPath(options.vcdPath) {
        if (dumpFile.valid()) {
            dumpFile_ = std::move(dumpFile);
            dump.emplace(dumpFile_.get(), dumpQueueBytes);
        }
    }
    BoundedOutput &trace() { return vcdToStdout ? standardError : standardOutput; }
    BoundedOutput *vcd() { return vcdToStdout ? &standardOutput : dump ? &*dump : nullptr; }

    // A stop ends the run within a second whatever the readers do: what they
    // have not taken by then is lost, with a word if standard error can take
    // one. Standard output whose reader has gone ends the run as the reader
    // wanted; any other failure to write it is an error. The status.
    int close(const std::atomic<bool> &stop) {
        int status = 0;
        const auto closeOne = [&](BoundedOutput &output, const std::string &name) {
            switch (output.close(stop, readerPatienceAtStop)) {
            case BoundedOutput::Ending::written:
                break;
            case BoundedOutput::Ending::abandoned:
                sayIfStandardErrorCan("linkprobe: stopped; " + std::to_string(output.abandonedBytes()) + " bytes of " +
                                      name + " its reader had not taken are lost\n");
                break;
            case BoundedOutput::Ending::failed:
                if (&output == &standardOutput && output.readerGone())
                    break;
                sayIfStandardErrorCan("linkprobe: writing " + name +
                                      " failed: " + runtime::errnoText(output.failure()) + '\n');
                status = failureStatus;
                break;
            }
        };
        if (dump)
            closeOne(*dump, dumpPath);
        closeOne(standardOutput, "standard output");
        closeOne(standardError, "standard error");
        return status;
    }

    const bool vcdToStdout;
    BoundedOutput standardOutput;
    BoundedOutput standardError;
    std::optional<BoundedOutput> dump;

private:
    std::string dumpPath;
    runtime::FileDescriptor dumpFile_;
};

// The run, once the options are read: its exit status.
int watch(const Options &options) {
    if (!setUpProcess()) {
        std::cerr << "linkprobe: cannot handle signals: " << runtime::errnoText() << '\n';
        return failureStatus;
    }
    // The register first: a probe that cannot watch leaves an old dump as it was.
    const std::string portSetting = runtime::settingsFromEnvironment().port;
    auto linkRegister = runtime::openRegister(portSetting, runtime::RegisterAccess::readOnly);
    if (!linkRegister) {
        std::cerr << "linkprobe: cannot open the link register: " << linkRegister.error() << '\n';
        return failureStatus;
    }
    const auto watchedFile = (*linkRegister)->file();
    // `>>` onto the register would add the trace to it.
    if (isRegister(STDOUT_FILENO, watchedFile)) {
        std::cerr << "linkprobe: standard output is the link register itself: linkprobe never writes it; refused\n";
        return failureStatus;
    }
    runtime::FileDescriptor dumpFile;
    if (!options.vcdPath.empty() && options.vcdPath != "-") {
        auto opened = openDump(options.vcdPath, watchedFile);
        if (!opened) {
            std::cerr << "linkprobe: " << opened.error() << '\n';
            return failureStatus;
        }
        dumpFile = std::move(*opened);
    }

    // From here on nothing is written but through the queues.
    Outputs outputs {options, std::move(dumpFile)};
    outputs.standardError.offer("linkprobe: watching " + runtime::describeRegister(portSetting) + '\n');
    TraceListener listener {
        outputs.trace(),        options.format, options.stringRows ? oldLineRowKind : lineRowKind,
        outputs.standardError,  outputs.vcd(),  outputs.vcdToStdout ? VcdOutput::stream : VcdOutput::file,
        options.monotonicTimes, stopRequested};
    const PollStatistics statistics = pollRegister(**linkRegister, options.duration, stopRequested, listener);
    listener.finish(statistics.end);
    if (options.format == TraceFormat::tsv)
        outputs.trace().offer(readsRow(statistics) + '\n');
    outputs.standardError.offer(summary(statistics, listener.dumpMarks()));
    return outputs.close(stopRequested);
}

} // namespace

int main(int argc, char *argv[]) {
    try {
        const auto options = parseOptions(argc, argv);
        if (const int *status = std::get_if<int>(&options))
            return *status;
        return watch(std::get<Options>(options));
    } catch (const std::exception &error) {
        // Out of memory, say: said, not an abort.
        std::fprintf(stderr, "linkprobe: %s\n", error.what());
        return failureStatus;
    }
}
