// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tests/support/process.h"

#include "runtime/posix/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace strobelink::testing {

namespace {

// Reads the whole file as bytes; a missing file yields an empty string because the stream simply
// fails.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in {path, std::ios::binary};
    return {std::istreambuf_iterator<char> {in}, {}};
}

// Gives the exit code, or 128 plus the terminating signal, so a SIGKILL (9) yields 137.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

} // namespace

Process::Process(const std::filesystem::path &program, const ProcessOptions &options) {
    // A serial shared by all Process objects keeps file names apart within one test process; the
    // second Process of pid 4242 writes strobelink-process-4242-2.out.
    static int serial = 0;
    const auto base = std::filesystem::temp_directory_path() /
                      ("strobelink-process-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    outputFile_ = base.string() + ".out";
    errorFile_ = base.string() + ".err";

    int inputPipe[2] = {-1, -1};
    // O_CLOEXEC closes both pipe ends at execv; dup2 gives the child's fd 0 no close-on-exec flag,
    // so only the read end survives into the program.
    if (options.input == Input::pipe && ::pipe2(inputPipe, O_CLOEXEC) != 0)
        throw std::runtime_error {"pipe"};
    std::vector<std::string> arguments {program.filename().string()};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error {"fork"};
    if (pid_ == 0) {
        // Standard output and error first, and standard input last: a file
        // opened with standard input closed would take its number.
        const auto redirect = [](int opened, int to) {
            ::dup2(opened, to);
            if (opened != to)
                ::close(opened);
        };
        redirect(::open(outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        redirect(::open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        switch (options.input) {
        case Input::pipe:
            ::dup2(inputPipe[0], 0);
            break;
        case Input::closed:
            ::close(0);
            break;
        case Input::null:
            redirect(::open("/dev/null", O_RDONLY), 0);
            break;
        }
        // Runs in the child after fork, so the test process's own environment is left unchanged.
        for (const auto &[name, value] : options.environment) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        // argv points into `arguments` and ends with the null pointer execv requires. If execv
        // fails, _exit(127) keeps the child out of the test code, and wait then reports 127.
        std::vector<char *> argv;
        argv.reserve(arguments.size() + 1);
        for (auto &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent keeps only the write end; closeInput later lets the child see end of file.
    if (options.input == Input::pipe) {
        ::close(inputPipe[0]);
        input_ = inputPipe[1];
    }
}

Process::~Process() {
    // A child whose status is still unknown is killed and reaped; the output files are removed
    // even if they never existed.
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    closeInput();
    std::error_code ignored;
    std::filesystem::remove(outputFile_, ignored);
    std::filesystem::remove(errorFile_, ignored);
}

void Process::write(std::string_view text) {
    // Repeats until every byte is written, because a single write may take only part of the text;
    // an error or a zero-byte write throws.
    while (!text.empty()) {
        const ssize_t written = ::write(input_, text.data(), text.size());
        if (written <= 0)
            throw std::runtime_error {"write to child"};
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Process::closeInput() {
    // Can be called more than once: input_ is -1 afterwards.
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

void Process::signal(int signalNumber) { ::kill(pid_, signalNumber); }

bool Process::running() {
    // Once reaped, the cached status answers without calling waitpid on a pid that is already
    // gone.
    if (status_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = decode(status);
        return false;
    }
    return true;
}

bool Process::stop() {
    if (!running())
        return false;
    signal(SIGSTOP);
    siginfo_t info {};
    // WNOWAIT: the stop stays to be reported, and a later wait() still sees
    // the end.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            return false;
    return info.si_code == CLD_STOPPED;
}

// Every 10 ms it reads the SigCgt hex mask from /proc; signal n is bit n-1, so SIGTERM (15) is bit
// 14, 0x4000. It gives false if the child ends or the deadline passes.
bool Process::waitUntilCatching(int signalNumber, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string statusPath = "/proc/" + std::to_string(pid_) + "/status";
    while (running() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream status {statusPath};
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) != 0)
                continue;
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            if ((caught >> (signalNumber - 1)) & 1U)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds {10});
    }
    return false;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 5 ms. On timeout the child is killed and reaped, so status_ then holds 137
    // although nullopt is returned.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = decode(status);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds {5});
    }
    return status_;
}

std::string Process::output() const { return readFile(outputFile_); }
std::string Process::errors() const { return readFile(errorFile_); }

bool Process::waitForLines(std::size_t lines, std::chrono::milliseconds timeout) const {
    // Counts lines with getline, so a last line with no newline yet already counts.
    return waitFor([&] { return splitLines(output()).size() >= lines; }, timeout);
}

bool waitForReads(const std::filesystem::path &file, int reads, std::chrono::milliseconds timeout) {
    // One deadline covers both the wait for the file and the reads, so time spent waiting for the
    // file shortens the time left for reads.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A program that makes its register does so after it catches signals.
    std::error_code error;
    if (!waitFor([&] { return std::filesystem::exists(file, error); }, timeout))
        return false;
    const runtime::FileDescriptor watch {::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    if (!watch.valid() || ::inotify_add_watch(watch.get(), file.c_str(), IN_ACCESS) < 0)
        throw std::runtime_error {"cannot watch " + file.string() + ": " + std::strerror(errno)};
    for (int seen = 0; seen < reads;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready {watch.get(), POLLIN, 0};
        // When no time is left, polled stays 0 and the function returns false without polling.
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled != 1)
            return false;
        ++seen;
        // Taken at once, so that the next read is an event of its own.
        alignas(inotify_event) char events[4096];
        [[maybe_unused]] const ssize_t taken = ::read(watch.get(), events, sizeof events);
    }
    return true;
}

ProcessOptions consoleProgram(const std::filesystem::path &linkRegister, Input input) {
    ProcessOptions options;
    options.environment = {
        {"STROBELINK_UI", "console"}, {"STROBELINK_PORT", linkRegister.string()}, {"STROBELINK_DEBUG", std::nullopt}};
    options.input = input;
    return options;
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "strobelink-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error {"mkdtemp"};
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Restores owner permissions on the directory itself first, so a test that removed them does
    // not block the removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// A trailing newline adds no empty element, so "a\nb\n" gives {"a", "b"}, while "a\n\nb" keeps its
// empty middle line.
std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in {text};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Matches greedily, each character of `part` after the previous match, so "ace" is found in
// "abcde" but "ea" is not.
bool isSubsequence(std::string_view part, std::string_view whole) {
    auto at = whole.begin();
    for (const char c : part) {
        at = std::find(at, whole.end(), c);
        if (at == whole.end())
            return false;
        ++at;
    }
    return true;
}

} // namespace strobelink::testing
