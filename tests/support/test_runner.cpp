// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tests/support/test_runner.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace strobelink::testing {

namespace {

// The tests and the programs they start get a runtime folder of their own,
// as a session has: outside one there is none, and Qt says so at every
// start; inside a desktop's, they would find its compositor (wayland-0) and
// open windows on it where a test means no display at all. Nor do they
// inherit the desktop's choice of Wayland.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() {
        for (const char *name : {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
            ::unsetenv(name);
        folder_ = (std::filesystem::temp_directory_path() / "strobelink-test-runtime.XXXXXX").string();
        if (::mkdtemp(folder_.data()) != nullptr)
            ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        else
            folder_.clear();
    }
    ~PrivateRuntimeFolder() {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    PrivateRuntimeFolder(const PrivateRuntimeFolder &) = delete;
    PrivateRuntimeFolder &operator=(const PrivateRuntimeFolder &) = delete;

private:
    std::string folder_;
};

int runInQt(int argc, char *argv[]) {
    QApplication application {argc, argv};
    return RUN_ALL_TESTS();
}

// A program's state lasts as long as its process, so each of its tests runs
// in a process of its own: ctest runs them so (gtest_discover_tests), and a
// run by hand names one test. Several in one process would see each other's
// program, so that run stops before the first of them.
class OneTestToAProcess : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &unit) override {
        if (unit.test_to_run_count() <= 1)
            return;
        std::fprintf(stderr,
                     "%d tests selected: a program's tests run one to a process; run them through ctest, or one "
                     "with --gtest_filter=Suite.Name\n",
                     unit.test_to_run_count());
        std::_Exit(2);
    }
};

} // namespace

int runTests(int argc, char *argv[]) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const PrivateRuntimeFolder runtimeFolder;
    ::testing::InitGoogleTest(&argc, argv);
    return runInQt(argc, argv);
}

int runTestsEachInAProcessOfItsOwn(int argc, char *argv[]) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const PrivateRuntimeFolder runtimeFolder;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(
        std::make_unique<OneTestToAProcess>().release()); // gtest owns it
    return runInQt(argc, argv);
}

} // namespace strobelink::testing
