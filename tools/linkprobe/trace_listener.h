// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// What linkprobe makes of each read: the trace, the lines it carries, and
// the dump.
#pragma once

#include "runtime/clock/clock.h"
#include "tools/bounded_output.h"
#include "tools/owned_line_decoder.h"
#include "tools/register_poller.h"
#include "tools/trace_drops.h"
#include "tools/trace_format.h"
#include "tools/vcd_writer.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace strobelink::probe {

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

} // namespace strobelink::probe
