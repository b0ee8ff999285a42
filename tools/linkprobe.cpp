// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// linkprobe: watches the strobe link's register without touching it (opened
// for reading only: nothing created, nothing filled), and prints every change
// and the lines the changes carry.
#include "runtime/clock/clock.h"
#include "runtime/registers/register_choice.h"
#include "runtime/settings/settings.h"
#include "tools/owned_line_decoder.h"
#include "tools/register_poller.h"
#include "tools/trace_format.h"
#include "tools/vcd_writer.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace strobelink::probe;

constexpr int failureStatus = 1;
constexpr int usageStatus = 2;
constexpr double longestDurationSeconds = 1e6;

// Set by SIGINT and SIGTERM; the poll loop looks at it between bursts.
std::atomic<bool> stopRequested{false};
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

// The writing end of a pipe whose reader has gone polls as an error.
bool readerGone(int fd) {
    pollfd watched{fd, 0, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLERR) != 0;
}

std::string checkSeconds(const std::string &text) {
    double seconds = 0;
    const char *end = text.data() + text.size();
    const auto [parsedTo, error] = std::from_chars(text.data(), end, seconds);
    if (error != std::errc{} || parsedTo != end || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > longestDurationSeconds)
        return "expected seconds above 0 and at most 1000000, got " + text;
    return {};
}

enum class TraceFormat { text, tsv };

// Prints the trace, decodes it, and writes the dump if there is one; asks
// the poll loop to stop once either can no longer be written.
class TraceListener final : public PollListener {
public:
    TraceListener(std::ostream &trace, TraceFormat format, std::string_view lineRowKind, std::ostream *vcd,
                  VcdOutput vcdOutput, bool monotonicTimes, std::atomic<bool> &stop)
        : trace_(trace), vcdStream_(vcd), format_(format), lineRowKind_(lineRowKind), monotonicTimes_(monotonicTimes),
          stop_(stop) {
        if (vcd != nullptr)
            vcd_.emplace(*vcd, vcdOutput);
    }

    bool outputFailed() const { return !trace_ || (vcdStream_ != nullptr && !*vcdStream_); }

    void onChange(const RegisterChange &change) override {
        // The poller reports the value found at the start at once, so the
        // clock read here is the start to within a microsecond.
        if (!origin_)
            origin_ = monotonicTimes_ ? monotonicNow() - change.time : ProbeTime{0};
        const RegisterChange shown{change.time + *origin_, change.value};
        print(format_ == TraceFormat::tsv ? changeRow(shown) : formatChange(shown));
        if (vcd_)
            vcd_->onChange(change);
        stopIfFailed();
    }

    void onRead(const strobelink::link::RegisterRead &read) override {
        if (auto decoded = decoder_.onRead(read))
            printLine(*decoded);
        if (vcd_)
            vcd_->onRead(std::chrono::duration_cast<ProbeTime>(read.after));
        stopIfFailed();
    }

    void finish(ProbeTime end) {
        if (auto unfinished = decoder_.finish(end))
            printLine(*unfinished);
        if (vcd_)
            vcd_->finish(end);
    }

private:
    static ProbeTime monotonicNow() {
        return std::chrono::duration_cast<ProbeTime>(strobelink::runtime::MonotonicClock{}.now());
    }

    OwnedLine shifted(OwnedLine decoded) const {
        decoded.start += origin_.value_or(ProbeTime{0});
        decoded.end += origin_.value_or(ProbeTime{0});
        return decoded;
    }

    void printLine(const OwnedLine &decoded) {
        const OwnedLine shown = shifted(decoded);
        print(format_ == TraceFormat::tsv ? lineRow(shown, lineRowKind_) : formatLine(shown));
    }

    // Flushed line by line, so that a trace read through a pipe keeps pace.
    void print(const std::string &line) { trace_ << line << std::endl; }

    void stopIfFailed() {
        if (outputFailed())
            stop_.store(true, std::memory_order_relaxed);
    }

    std::ostream &trace_;
    const std::ostream *vcdStream_;
    TraceFormat format_;
    std::string_view lineRowKind_;
    bool monotonicTimes_;
    std::atomic<bool> &stop_;
    std::optional<ProbeTime> origin_; // added to every printed time
    OwnedLineDecoder decoder_;
    std::optional<VcdWriter> vcd_;
};

void printSummary(const PollStatistics &statistics) {
    const double seconds = std::chrono::duration<double>(statistics.end).count();
    const double readsPerSecond = seconds > 0 ? static_cast<double>(statistics.reads) / seconds : 0;
    const auto longestGap = std::chrono::duration_cast<std::chrono::microseconds>(statistics.longestGap);
    std::cerr << "linkprobe: " << statistics.reads << " reads in " << seconds << " s (" << std::lround(readsPerSecond)
              << " a second); longest gap between reads " << longestGap.count() << " us, "
              << statistics.gapsOverOneMillisecond << " gaps over 1 ms\n";
}

} // namespace

int main(int argc, char *argv[]) {
    CLI::App app{"Watches the strobe link's register without writing it: prints every change, "
                 "time-stamped in microseconds, and each line the changes carry.",
                 "linkprobe"};
    app.set_version_flag("--version", STROBELINK_VERSION);
    double durationSeconds = 0;
    std::string vcdPath;
    const CLI::Option *durationOption =
        app.add_option("--duration", durationSeconds, "Stop after this many seconds (default: at SIGINT or SIGTERM)")
            ->type_name("SECONDS")
            ->check(CLI::Validator{checkSeconds, "", "seconds"});
    app.add_option("--vcd", vcdPath,
                   "Also write the trace to FILE as a Value Change Dump: wires strobe and d0 "
                   "to d6, 1 us steps. FILE - streams the dump to standard output as it "
                   "happens, for a live viewer, and the trace goes to standard error")
        ->type_name("FILE");
    bool monotonicTimes = false;
    app.add_flag("--monotonic", monotonicTimes,
                 "Print times as seconds on the system's monotonic clock (CLOCK_MONOTONIC), "
                 "to set beside other programs' readings of it, instead of since the start");
    const std::map<std::string, TraceFormat> formats{{"text", TraceFormat::text}, {"tsv", TraceFormat::tsv}};
    std::string formatName = "text";
    app.add_option("--format", formatName,
                   "text: lines to read (the default); tsv: tab-separated rows for programs, "
                   "change (time, byte, strobe), line (first edge, end, how it ended, remarked, "
                   "escaped text, remark) and, at the end, reads (count, seconds, longest gap in us, "
                   "gaps over 1 ms)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(formats));
    // Scripts written against linkprobe 1.1 read `string` rows; they have
    // this release to change.
    bool stringRows = false;
    app.add_flag("--string-rows", stringRows,
                 "Name the tsv rows of lines `string`, as linkprobe 1.1 did (deprecated: goes in the next release)");
    app.footer("The register is the one the programs use: STROBELINK_PORT (a file, or "
               "parport[:NAME][:input]), else the default shared-memory register.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : usageStatus;
    }

    // What the probe changes about its process, all of it, here. The
    // kernel's default timer slack of 50 us would stretch every pause
    // between reads; the signals above stop the run or fail a write. (A
    // claim of a real port installs its deadline's handler only while it
    // waits: runtime/registers/claim_deadline.h.)
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (!installSignalHandling()) {
        std::cerr << "linkprobe: cannot handle signals: " << std::strerror(errno) << '\n';
        return failureStatus;
    }

    const TraceFormat format = formats.at(formatName);
    // The register first: a probe that cannot watch leaves an old dump as it was.
    const std::string portSetting = strobelink::runtime::settingsFromEnvironment().port;
    auto linkRegister = strobelink::runtime::openRegister(portSetting, strobelink::runtime::RegisterAccess::readOnly);
    if (!linkRegister) {
        std::cerr << "linkprobe: cannot open the link register: " << linkRegister.error() << '\n';
        return failureStatus;
    }
    const bool vcdToStdout = vcdPath == "-";
    std::ofstream vcdFile;
    if (!vcdPath.empty() && !vcdToStdout) {
        vcdFile.open(vcdPath);
        if (!vcdFile) {
            std::cerr << "linkprobe: cannot write " << vcdPath << ": " << std::strerror(errno) << '\n';
            return failureStatus;
        }
    }

    std::optional<ProbeTime> duration;
    if (durationOption->count() > 0)
        duration = std::chrono::round<ProbeTime>(std::chrono::duration<double>{durationSeconds});
    std::cerr << "linkprobe: watching " << strobelink::runtime::describeRegister(portSetting) << '\n';

    std::ostream &trace = vcdToStdout ? std::cerr : std::cout;
    std::ostream *vcd = vcdToStdout ? &std::cout : vcdPath.empty() ? nullptr : &vcdFile;
    TraceListener listener{trace,
                           format,
                           stringRows ? oldLineRowKind : lineRowKind,
                           vcd,
                           vcdToStdout ? VcdOutput::stream : VcdOutput::file,
                           monotonicTimes,
                           stopRequested};
    const PollStatistics statistics = pollRegister(**linkRegister, duration, stopRequested, listener);
    listener.finish(statistics.end);
    if (format == TraceFormat::tsv)
        trace << readsRow(statistics) << std::endl;
    printSummary(statistics);

    // Standard output whose reader has gone ends the run as the reader
    // wanted; any other failure to write it is an error.
    if (!std::cout && !readerGone(STDOUT_FILENO)) {
        std::cerr << "linkprobe: writing to standard output failed\n";
        return failureStatus;
    }

    if (vcdFile.is_open()) {
        vcdFile.close();
        if (!vcdFile) {
            std::cerr << "linkprobe: writing " << vcdPath << " failed\n";
            return failureStatus;
        }
    }
    return 0;
}
