// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/panels/console_view.h"

#include "runtime/panels/panel.h"
#include "runtime/posix/errno_reason.h"
#include "runtime/text/printable.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

// A line longer than this is refused anyway; past it only the length counts.
constexpr std::size_t longestKeptLine = std::size_t {64} * 1024;

// How long a write waits for room before it looks again whether the program
// is stopping: well inside the second a stop may take.
constexpr int stopLookMilliseconds = 50;

enum class Written { whole, readerGone, lost };

struct WriteOutcome {
    Written written;
    std::string why; // for a lost write
};

// Waits for room only while `mayWait` says so. A pipe or terminal that polls
// writable takes up to PIPE_BUF bytes without blocking, so no write waits
// past the poll.
WriteOutcome writeAll(int fd, std::string_view text, const std::function<bool()> &mayWait) {
    if (fd < 0)
        return {Written::lost, "no stream"};
    while (!text.empty()) {
        pollfd room {fd, POLLOUT, 0};
        const int ready = ::poll(&room, 1, mayWait() ? stopLookMilliseconds : 0);
        if (ready < 0 && errno != EINTR)
            return {Written::lost, errnoText()};
        if (ready <= 0) {
            if (!mayWait())
                return {Written::lost, "it could not take the line before the program stopped"};
            continue;
        }
        const ssize_t written = ::write(fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EPIPE)
            return {Written::readerGone, {}};
        if (written <= 0)
            return {Written::lost, written < 0 ? errnoText() : "nothing written"};
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {Written::whole, {}};
}

struct InputLine {
    std::string text;
    bool truncated = false;
};

class ConsoleView final : public PanelView {
public:
    ConsoleView(Panel &panel, ConsoleStreams streams, std::string programName, std::function<bool()> stopAsked,
                std::function<void()> inputFailed)
        : panel_(panel), streams_(streams), programName_(std::move(programName)), stopAsked_(std::move(stopAsked)),
          inputFailed_(std::move(inputFailed)) {
        const PanelDefinition &definition = panel.definition();
        const auto input = std::find_if(definition.controls.begin(), definition.controls.end(),
                                        [](const ControlDefinition &c) { return c.kind == ControlKind::textInput; });
        if (input != definition.controls.end() && definition.defaultControl)
            inputControl_ = input->id;
    }

    void show() override {
        if (!inputControl_)
            return; // nothing to type into: the console input stays unread
        if (::fcntl(streams_.input, F_GETFD) < 0) {
            endOfInput_ = true; // no input at all is input that has ended
            scheduleNext();
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(streams_.input, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readInput(); });
    }

    void showValue(const ControlDefinition &control, const std::string &value) override {
        if (control.kind == ControlKind::textDisplay)
            print(text::escapeUnprintable(value) + '\n');
        else if (control.kind == ControlKind::status && !value.empty())
            say(text::escapeUnprintable(value));
    }

private:
    bool mayWait() const { return !stopAsked_(); }

    // A line on standard output. A reader gone away is the end the user
    // wanted (`| head -1`): the panel is closed as at the end of input.
    void print(const std::string &line) {
        if (readerGone_)
            return;
        const WriteOutcome outcome = writeAll(streams_.output, line, [this] { return mayWait(); });
        if (outcome.written == Written::readerGone) {
            readerGone_ = true;
            if (const auto close = panel_.definition().closeControl)
                panel_.operate(*close);
        } else if (outcome.written == Written::lost) {
            // Never waited for: standard error may be as stuck as the output.
            writeAll(streams_.errors, programName_ + ": a line was lost: standard output: " + outcome.why + '\n',
                     [] { return false; });
        }
    }

    // A line on standard error; one it cannot take is lost without a word,
    // there being nowhere else to say it.
    void say(const std::string &text) {
        writeAll(streams_.errors, programName_ + ": " + text + '\n', [this] { return mayWait(); });
    }

    void readInput() {
        char chunk[4096];
        const ssize_t got = ::read(streams_.input, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got < 0) {
            // Not the end of input but a failure (a directory, a stream
            // opened for writing only, an I/O error): said, and the program
            // ends as at the end of input, with a failure status. A line it
            // cut short is not sent.
            say(describeErrno("standard input").value());
            partial_ = {};
            endOfInput_ = true;
            if (inputFailed_)
                inputFailed_();
        } else if (got == 0) {
            if (!partial_.text.empty() || partial_.truncated)
                lines_.push_back(std::exchange(partial_, {})); // a last line without its newline
            endOfInput_ = true;
        } else {
            for (const char c : std::string_view {chunk, static_cast<std::size_t>(got)}) {
                if (c == '\n') {
                    if (partial_.text.ends_with('\r'))
                        partial_.text.pop_back(); // a line ended the DOS way
                    lines_.push_back(std::exchange(partial_, {}));
                } else if (partial_.text.size() < longestKeptLine) {
                    partial_.text += c;
                } else {
                    partial_.truncated = true;
                }
            }
        }
        // Take one line at a time, each in its own turn of the event loop.
        notifier_->setEnabled(false);
        scheduleNext();
    }

    void scheduleNext() {
        QTimer::singleShot(0, &context_, [this] { takeNext(); });
    }

    // A cut line is longer than any maximum length but the console's own: it
    // is refused, with the input control's reason where it has one.
    Result<void> take(InputLine line) {
        if (!line.truncated)
            return panel_.edit(*inputControl_, std::move(line.text));
        if (auto accepted = panel_.definition().control(*inputControl_)->accepts(line.text); !accepted)
            return accepted;
        return Failure {"longer than " + std::to_string(longestKeptLine) + " bytes"};
    }

    void takeNext() {
        if (!lines_.empty()) {
            InputLine line = std::move(lines_.front());
            lines_.pop_front();
            ++lineNumber_;
            const Result<void> taken = take(std::move(line));
            if (taken)
                panel_.operate(*panel_.definition().defaultControl);
            else
                say("line " + std::to_string(lineNumber_) + " not taken: " + taken.error());
            scheduleNext();
            return;
        }
        if (endOfInput_) {
            if (const auto close = panel_.definition().closeControl)
                panel_.operate(*close);
            return;
        }
        notifier_->setEnabled(true);
    }

    QObject context_; // drops pending turns when the view goes
    Panel &panel_;
    ConsoleStreams streams_;
    std::string programName_;
    std::function<bool()> stopAsked_;
    std::function<void()> inputFailed_;
    bool readerGone_ = false;
    std::optional<int> inputControl_;
    std::unique_ptr<QSocketNotifier> notifier_;
    InputLine partial_;
    std::deque<InputLine> lines_;
    std::size_t lineNumber_ = 0;
    bool endOfInput_ = false;
};

} // namespace

std::unique_ptr<PanelView> makeConsoleView(Panel &panel, ConsoleStreams streams, std::string programName,
                                           std::function<bool()> stopAsked, std::function<void()> inputFailed) {
    return std::make_unique<ConsoleView>(panel, streams, std::move(programName), std::move(stopAsked),
                                         std::move(inputFailed));
}

} // namespace strobelink::runtime
