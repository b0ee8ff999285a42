// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Every change the runtime makes to the process as a whole, in the order it
// makes them, each with its reason, and their undoing: the one place to look.
#include "runtime/core/process_state.h"

#include "runtime/result.h"
#include "runtime/settings/settings.h"

#include <QApplication>
#include <QIcon>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <langinfo.h>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

// Qt's own warnings would break the rule that failures stay silent; with
// debugging on they go to standard error like ours.
void dropQtMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Past the display probe, Qt can still find no platform that starts (one
// that needs hardware, say, or no file descriptor left); it then ends the
// process with abort(). End it as any other failed start instead: status
// 255, and why only when asked.
[[noreturn]] void endStart() { ::_exit(255); }

void endStartOnFatal(QtMsgType type, const QMessageLogContext &, const QString &) {
    if (type == QtFatalMsg)
        endStart();
}

void endStartOnFatalSaying(QtMsgType type, const QMessageLogContext &, const QString &message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        endStart();
}

// Qt insists on a UTF-8 character type: in a locale without one (LANG unset,
// LANG=C) it switches to C.UTF-8 itself, with a warning of several lines on
// every start. The programs print ASCII only, so the switch changes nothing
// of theirs; it is made here, in the environment Qt reads its locale from,
// and quietly.
void preferUtf8CharacterType() {
    if (std::setlocale(LC_ALL, "") == nullptr)
        return;
    const std::string_view codeset = ::nl_langinfo(CODESET);
    if (codeset == "UTF-8" || codeset == "utf8")
        return;
    // LC_ALL, where it is set, overrides LC_CTYPE.
    ::setenv(environmentVariable("LC_ALL").empty() ? "LC_CTYPE" : "LC_ALL", "C.UTF-8", 1);
}

// How long a program's end may take once its event loop has ended, before
// it is cut short: a window closes in milliseconds on a display that answers.
constexpr std::chrono::seconds teardownPatience {2};
// And once a stop signal has come, however the event loop fares: the line in
// progress (127 characters take 2.6 s on the wire), then the end above.
constexpr std::chrono::seconds stopPatience {5};

} // namespace

// Icons installed with the programs, under any prefix, and those beside a
// program in its build folder, are found where the theme has none.
void findIconsBeside(const std::filesystem::path &programs) {
    const QString directory = QString::fromStdString(programs.string());
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << directory + QStringLiteral("/../share/icons"));
    QIcon::setFallbackSearchPaths(QIcon::fallbackSearchPaths() << directory);
    // Without a desktop no theme is named, and Qt then looks nowhere at all;
    // hicolor is the theme every other falls back to.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
}

// Gives each of standard input, output and error that is closed /dev/null,
// so that no file the program opens later takes its number and is then
// written to as if it were one of them.
void openClosedStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: this one, as those below it are open.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// The rest, in order; ~ProcessState below undoes it in reverse. A step that the programs'
// promises rest on and that fails is a failed start.
Result<std::unique_ptr<ProcessState>> setUpProcess(const ProcessNeeds &needs) {
    auto state = std::make_unique<ProcessState>();
    const bool window = needs.window;
    // A window's end waits on its display; a stop must not (made first, as
    // it outlives everything else below; idle until the event loop ends).
    if (window) {
        auto bound = TeardownBound::start(teardownPatience, stopPatience);
        if (!bound)
            return Failure {bound.error()};
        state->teardownBound = std::move(*bound);
    }
    // The kernel lets a sleep run up to 50 us late by default; every hold on
    // the link is a sleep, and their lateness adds up over a line. Best
    // effort: a hold is 10 ms either way.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Qt's messages: silent unless debugging.
    if (!needs.debug)
        state->replacedMessageHandler = qInstallMessageHandler(dropQtMessage);
    // The Qt application (it also sets the C locale from the environment,
    // with a UTF-8 character type). Qt sees the program's name only:
    // arguments have no effect.
    if (QCoreApplication::instance() == nullptr) {
        preferUtf8CharacterType();
        state->applicationName = needs.programName;
        state->applicationArgv[0] = state->applicationName.data();
        const QtMessageHandler previous = qInstallMessageHandler(needs.debug ? endStartOnFatalSaying : endStartOnFatal);
        if (window)
            state->application = std::make_unique<QApplication>(state->applicationArgc, state->applicationArgv.data());
        else
            state->application =
                std::make_unique<QCoreApplication>(state->applicationArgc, state->applicationArgv.data());
        qInstallMessageHandler(previous);
    }
    // Icons: Qt's search paths for the whole process.
    if (window)
        findIconsBeside(needs.executableDirectory);
    // Signal handlers for every signal that ends a process, SIGPIPE and
    // SIGXFSZ ignored (a failed write instead): the register at rest however
    // the program ends rests on them all.
    auto relay = SignalRelay::install();
    if (!relay)
        return Failure {relay.error()};
    state->signalRelay = std::move(*relay);
    return state;
}

ProcessState::~ProcessState() {
    signalRelay.reset();
    application.reset();
    if (replacedMessageHandler)
        qInstallMessageHandler(*replacedMessageHandler);
    teardownBound.reset();
}

} // namespace strobelink::runtime
