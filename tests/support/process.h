// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A built program run as a child process, for end-to-end tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace strobelink::testing {

enum class Input { pipe, closed, null };

struct ProcessOptions {
    std::vector<std::string> arguments;
    // Environment changes: a value sets the variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    Input input = Input::pipe;
};

class Process {
public:
    Process(const std::filesystem::path &program, const ProcessOptions &options);
    ~Process(); // kills the child if it still runs
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    void write(std::string_view text);
    void closeInput();
    void signal(int signalNumber);

    // The exit status, or 128 + the signal that ended it; nullopt if it still
    // runs after `timeout` (it is then killed).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    // Polls until the child has a handler for `signalNumber`: a signal sent
    // before then would end it by the signal's default.
    bool waitUntilCatching(int signalNumber, std::chrono::milliseconds timeout);

    // Sends SIGSTOP and returns once the child has stopped (false if it ended
    // first): from then on it reads nothing until it is sent SIGCONT.
    bool stop();
    std::string output() const; // standard output so far
    std::string errors() const; // standard error so far
    // Polls standard output until it holds `lines` lines.
    bool waitForLines(std::size_t lines, std::chrono::milliseconds timeout) const;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
    std::filesystem::path outputFile_, errorFile_;
};

// Polls `done` until it holds, or `timeout` has passed: for a state that
// no event announces (a file's contents, what a program has printed so far).
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds {5});
    }
    return true;
}

// Waits until `file` has been read `reads` times, apart (inotify's
// IN_ACCESS; reads too close together count once), by anyone. A program
// that catches signals may not have made or opened its register yet, and its
// opening read is one: two reads from now, and it reads on a timer.
bool waitForReads(const std::filesystem::path &file, int reads, std::chrono::milliseconds timeout);

// A program on the console with `linkRegister` as its register, failing silently.
ProcessOptions consoleProgram(const std::filesystem::path &linkRegister, Input input = Input::pipe);

// A fresh directory for one test, removed with it.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::string> splitLines(const std::string &text);
// Whether `part` is `whole` with some characters left out: what a receiver
// held off may show of a line, having said so.
bool isSubsequence(std::string_view part, std::string_view whole);

} // namespace strobelink::testing
