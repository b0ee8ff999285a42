// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// linkprobe: watches the strobe link's register without touching it (opened
// for reading only: nothing created, nothing filled), and prints every change
// and the lines the changes carry.
#include "runtime/clock/clock.h"
#include "runtime/posix/errno_reason.h"
#include "runtime/posix/file_descriptor.h"
#include "runtime/registers/register_choice.h"
#include "runtime/settings/settings.h"
#include "tools/bounded_output.h"
#include "tools/owned_line_decoder.h"
#include "tools/register_poller.h"
#include "tools/trace_drops.h"
#include "tools/trace_format.h"
#include "tools/vcd_writer.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace strobelink::probe;

constexpr int failureStatus = 1;
constexpr int usageStatus = 2;
constexpr double longestDurationSeconds = 1e6;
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

std::string checkSeconds(const std::string &text) {
    double seconds = 0;
    const char *end = text.data() + text.size();
    const auto [parsedTo, error] = std::from_chars(text.data(), end, seconds);
    if (error != std::errc {} || parsedTo != end || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > longestDurationSeconds)
        return "expected seconds above 0 and at most 1000000, got " + text;
    return {};
}

// An empty path names no file: refused like any bad option, not taken for
// no dump at all.
std::string checkDumpPath(const std::string &path) {
    return path.empty() ? "expected a file, or - for standard output, got an empty path" : "";
}

enum class TraceFormat { text, tsv };

// Prints the trace, decodes it, and writes the dump if there is one; asks
// the poll loop to stop once either can no longer be written. Neither may
// keep the reads waiting: what a stalled reader cannot take is dropped, and
// said so in the trace, the dump and on standard error.
class TraceListener final : public PollListener {
public:
    TraceListener(BoundedOutput &trace, TraceFormat format, std::string_view lineRowKind, BoundedOutput &notices,
                  BoundedOutput *vcd, VcdOutput vcdOutput, bool monotonicTimes, std::atomic<bool> &stop)
        : trace_(trace), notices_(notices), vcdOutput_(vcd), format_(format), lineRowKind_(lineRowKind),
          monotonicTimes_(monotonicTimes), stop_(stop) {
        if (vcd != nullptr)
            vcd_.emplace(*vcd, vcdOutput);
    }

    bool outputFailed() const { return trace_.failed() || (vcdOutput_ != nullptr && vcdOutput_->failed()); }

    void onChange(const RegisterChange &change) override {
        // The poller reports the value found at the start at once, so the
        // clock read here is the start to within a microsecond.
        if (!origin_)
            origin_ = monotonicTimes_ ? monotonicNow() - change.time : ProbeTime {0};
        const RegisterChange shown {change.time + *origin_, change.value};
        print(format_ == TraceFormat::tsv ? changeRow(shown) : formatChange(shown), shown.time);
        stopIfFailed();
    }

    void onRead(const strobelink::link::RegisterRead &read) override {
        const auto before = std::chrono::duration_cast<ProbeTime>(read.before);
        const auto after = std::chrono::duration_cast<ProbeTime>(read.after);
        if (auto decoded = decoder_.onRead(read))
            printLine(*decoded);
        if (vcd_) {
            const std::optional<ProbeTime> wasDropping = vcd_->droppingSince();
            vcd_->onRead(before, after, read.value);
            sayDumpDrops(wasDropping, after);
        }
        stopIfFailed();
    }

    void onRegisterMoved(const std::string &why) override { notice("the link register " + why); }

    void finish(ProbeTime end) {
        if (auto unfinished = decoder_.finish(end))
            printLine(*unfinished);
        if (dropped_)
            endDrop(end + origin_.value_or(ProbeTime {0}), {});
        if (vcd_) {
            const std::optional<ProbeTime> wasDropping = vcd_->droppingSince();
            vcd_->finish(end);
            sayDumpDrops(wasDropping, end);
        }
    }

    // Appended to the summary: what the dump marks unknown.
    std::string dumpMarks() const {
        if (!vcd_)
            return {};
        const VcdWriter::Marks marks = vcd_->marks();
        std::string said;
        if (marks.inexact > 0)
            said += "; the dump marks its stamps unknown " + std::to_string(marks.inexact) +
                    " times between reads over 1 ms apart";
        if (marks.lateReads > 0)
            said += "; the dump marks the lines unknown " + std::to_string(marks.lateReads) +
                    " times between reads over a hold apart";
        if (marks.dropped > 0)
            said += "; " + std::to_string(marks.dropped) + " stretches of the dump were dropped, marked unknown";
        return said;
    }

private:
    static ProbeTime monotonicNow() {
        return std::chrono::duration_cast<ProbeTime>(strobelink::runtime::MonotonicClock {}.now());
    }

    OwnedLine shifted(OwnedLine decoded) const {
        decoded.start += origin_.value_or(ProbeTime {0});
        decoded.end += origin_.value_or(ProbeTime {0});
        return decoded;
    }

    void printLine(const OwnedLine &decoded) {
        const OwnedLine shown = shifted(decoded);
        print(format_ == TraceFormat::tsv ? lineRow(shown, lineRowKind_) : formatLine(shown), shown.end);
    }

    // A line at a time, so that a trace read through a pipe keeps pace.
    void print(const std::string &line, ProbeTime time) {
        if (dropped_) {
            if (endDrop(time, line + '\n'))
                return;
            ++dropped_->rows;
            return;
        }
        if (!trace_.offer(line + '\n')) {
            dropped_ = DroppedRows {time, time, 1};
            notice("the trace's reader fell behind: rows are dropped, and the trace says how many");
        }
    }

    // The row that says how many were dropped, and the one that could not
    // wait, if the reader has room for both now.
    bool endDrop(ProbeTime time, const std::string &next) {
        dropped_->to = time;
        const std::string said =
            (format_ == TraceFormat::tsv ? droppedRow(*dropped_) : formatDropped(*dropped_)) + '\n' + next;
        if (!trace_.offer(said))
            return false;
        dropped_.reset();
        return true;
    }

    void sayDumpDrops(std::optional<ProbeTime> wasDropping, ProbeTime now) {
        const std::optional<ProbeTime> dropping = vcd_->droppingSince();
        if (!wasDropping && dropping)
            notice("the dump's reader fell behind at #" + std::to_string(dropping->count()) +
                   ": what it cannot take is dropped, and the dump marks the lines unknown there");
        else if (wasDropping && !dropping)
            notice("the dump goes on at #" + std::to_string(now.count()) + "; the lines are unknown from #" +
                   std::to_string(wasDropping->count()));
    }

    // Through the queue of standard error, which may be the trace's.
    void notice(const std::string &text) { notices_.offer("linkprobe: " + text + '\n'); }

    void stopIfFailed() {
        if (outputFailed())
            stop_.store(true, std::memory_order_relaxed);
    }

    BoundedOutput &trace_;
    BoundedOutput &notices_;
    const BoundedOutput *vcdOutput_;
    TraceFormat format_;
    std::string_view lineRowKind_;
    bool monotonicTimes_;
    std::atomic<bool> &stop_;
    std::optional<ProbeTime> origin_; // added to every printed time
    OwnedLineDecoder decoder_;
    std::optional<VcdWriter> vcd_;
    std::optional<DroppedRows> dropped_;
};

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

// Opens the dump for writing without emptying it first, so that a path that
// leads to the register itself (by a hard link, say) is refused before
// anything of it is lost; then empties it. Nothing here waits: a FIFO that no
// one reads yet is refused at once, not waited on. And nothing planted at
// the path in a shared directory is followed, whatever the kernel's own
// protections: not a symbolic link, not a FIFO or file of another user, not
// a file with another name elsewhere.
strobelink::Result<strobelink::runtime::FileDescriptor>
openDump(const std::string &path, std::optional<strobelink::runtime::RegisterFile> watched) {
    const auto refused = [&path](const std::string &why) {
        return strobelink::Failure {"cannot write " + path + ": " + why};
    };
    strobelink::runtime::FileDescriptor fd {
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666)};
    if (!fd.valid()) {
        if (errno == ELOOP)
            return refused("a symbolic link: linkprobe writes its dump to the file named, not through a link (for "
                           "standard output, --vcd -)");
        const int error = errno;
        struct stat found {};
        if (error == ENXIO && ::lstat(path.c_str(), &found) == 0 && S_ISFIFO(found.st_mode))
            return refused("a FIFO that no one reads: start its reader first, or stream the dump with --vcd -");
        return refused(strobelink::runtime::errnoText(error));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return refused(strobelink::runtime::errnoText());
    if (watched && status.st_dev == watched->device && status.st_ino == watched->inode)
        return strobelink::Failure {path + " is the link register itself: linkprobe never writes it; refused"};
    if ((S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) && status.st_uid != ::geteuid())
        return refused("it belongs to another user (uid " + std::to_string(status.st_uid) + "): refused");
    if (S_ISREG(status.st_mode) && status.st_nlink != 1)
        return refused("the file has other names (hard links), which emptying it would empty too: refused");
    // Written by a thread that waits for room with poll: blocking as before.
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return refused(strobelink::runtime::errnoText());
    if (S_ISREG(status.st_mode) && ::ftruncate(fd.get(), 0) != 0)
        return refused(strobelink::runtime::errnoText());
    return fd;
}

bool isRegister(int fd, std::optional<strobelink::runtime::RegisterFile> watched) {
    struct stat status {};
    return watched && ::fstat(fd, &status) == 0 && status.st_dev == watched->device && status.st_ino == watched->inode;
}

// Said on standard error where the queue of it may not be usable: only if
// it can take the line at once.
void sayIfStandardErrorCan(const std::string &text) {
    pollfd watched {STDERR_FILENO, POLLOUT, 0};
    if (::poll(&watched, 1, 0) == 1 && (watched.revents & POLLOUT) != 0) [[maybe_unused]]
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

// The whole run, from the options to the summary: its exit status.
int watch(int argc, char *argv[]) {
    CLI::App app {"Watches the strobe link's register without writing it: prints every change, "
                  "time-stamped in microseconds, and each line the changes carry.",
                  "linkprobe"};
    app.set_version_flag("--version", STROBELINK_VERSION);
    double durationSeconds = 0;
    std::string vcdPath;
    const CLI::Option *durationOption =
        app.add_option("--duration", durationSeconds, "Stop after this many seconds (default: at SIGINT or SIGTERM)")
            ->type_name("SECONDS")
            ->check(CLI::Validator {checkSeconds, "", "seconds"});
    app.add_option("--vcd", vcdPath,
                   "Also write the trace to FILE as a Value Change Dump: wires strobe and d0 "
                   "to d6, 1 us steps. FILE - streams the dump to standard output as it "
                   "happens, for a live viewer, and the trace goes to standard error")
        ->type_name("FILE")
        ->check(CLI::Validator {checkDumpPath, "", "path"});
    bool monotonicTimes = false;
    app.add_flag("--monotonic", monotonicTimes,
                 "Print times as seconds on the system's monotonic clock (CLOCK_MONOTONIC), "
                 "to set beside other programs' readings of it, instead of since the start");
    const std::map<std::string, TraceFormat> formats {{"text", TraceFormat::text}, {"tsv", TraceFormat::tsv}};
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
    // waits: runtime/registers/parport/claim_deadline.h.)
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (!installSignalHandling()) {
        std::cerr << "linkprobe: cannot handle signals: " << strobelink::runtime::errnoText() << '\n';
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
    const auto watchedFile = (*linkRegister)->file();
    // `>>` onto the register would add the trace to it.
    if (isRegister(STDOUT_FILENO, watchedFile)) {
        std::cerr << "linkprobe: standard output is the link register itself: linkprobe never writes it; refused\n";
        return failureStatus;
    }
    strobelink::runtime::FileDescriptor dumpFile;
    if (!vcdPath.empty() && !vcdToStdout) {
        auto opened = openDump(vcdPath, watchedFile);
        if (!opened) {
            std::cerr << "linkprobe: " << opened.error() << '\n';
            return failureStatus;
        }
        dumpFile = std::move(*opened);
    }

    std::optional<ProbeTime> duration;
    if (durationOption->count() > 0)
        duration = std::chrono::round<ProbeTime>(std::chrono::duration<double> {durationSeconds});

    // From here on nothing is written but through these queues, so that no
    // reader keeps the reads waiting.
    BoundedOutput standardOutput {STDOUT_FILENO, vcdToStdout ? dumpQueueBytes : traceQueueBytes};
    BoundedOutput standardError {STDERR_FILENO, traceQueueBytes};
    std::optional<BoundedOutput> dumpOutput;
    if (dumpFile.valid())
        dumpOutput.emplace(dumpFile.get(), dumpQueueBytes);
    standardError.offer("linkprobe: watching " + strobelink::runtime::describeRegister(portSetting) + '\n');

    BoundedOutput &trace = vcdToStdout ? standardError : standardOutput;
    BoundedOutput *vcd = vcdToStdout ? &standardOutput : dumpOutput ? &*dumpOutput : nullptr;
    TraceListener listener {trace,          format,       stringRows ? oldLineRowKind : lineRowKind,
                            standardError,  vcd,          vcdToStdout ? VcdOutput::stream : VcdOutput::file,
                            monotonicTimes, stopRequested};
    const PollStatistics statistics = pollRegister(**linkRegister, duration, stopRequested, listener);
    listener.finish(statistics.end);
    if (format == TraceFormat::tsv)
        trace.offer(readsRow(statistics) + '\n');
    standardError.offer(summary(statistics, listener.dumpMarks()));

    // A stop ends the run within a second whatever the readers do: what they
    // have not taken by then is lost, with a word if standard error can
    // take one. Standard output whose reader has gone ends the run as the
    // reader wanted; any other failure to write it is an error.
    int status = 0;
    const auto close = [&](BoundedOutput &output, const std::string &name) {
        switch (output.close(stopRequested, readerPatienceAtStop)) {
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
                                  " failed: " + strobelink::runtime::errnoText(output.failure()) + '\n');
            status = failureStatus;
            break;
        }
    };
    if (dumpOutput)
        close(*dumpOutput, vcdPath);
    close(standardOutput, "standard output");
    close(standardError, "standard error");
    return status;
}

} // namespace

int main(int argc, char *argv[]) {
    try {
        return watch(argc, argv);
    } catch (const std::exception &error) {
        // Out of memory, say: said, not an abort.
        std::fprintf(stderr, "linkprobe: %s\n", error.what());
        return failureStatus;
    }
}
