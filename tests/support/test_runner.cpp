// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tests/support/test_runner.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace strobelink::testing {

namespace {

// Outside a login session there is no runtime folder, and Qt says so at
// every start: the tests get a private one of their own, as a session has.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() {
        if (std::getenv("XDG_RUNTIME_DIR") != nullptr)
            return;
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

bool matchesAny(const std::string &name, const std::string &patterns) {
    std::size_t from = 0;
    while (from <= patterns.size()) {
        const std::size_t end = std::min(patterns.find(':', from), patterns.size());
        if (::fnmatch(patterns.substr(from, end - from).c_str(), name.c_str(), 0) == 0)
            return true;
        from = end + 1;
    }
    return false;
}

// GoogleTest's filter: patterns to run, then after a '-' patterns not to.
bool selectedBy(const std::string &filter, const std::string &name) {
    const std::size_t dash = filter.find('-');
    const std::string run = filter.substr(0, dash);
    return matchesAny(name, run.empty() ? "*" : run) &&
           (dash == std::string::npos || !matchesAny(name, filter.substr(dash + 1)));
}

std::vector<std::string> selectedTests() {
    const std::string filter = GTEST_FLAG_GET(filter);
    std::vector<std::string> names;
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite &suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            std::string name = std::string {suite.name()} + "." + suite.GetTestInfo(j)->name();
            if (selectedBy(filter, name))
                names.push_back(std::move(name));
        }
    }
    return names;
}

// The test's status: 0 if it passed.
int runInAProcessOfItsOwn(int argc, char *argv[], const std::string &name) {
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        GTEST_FLAG_SET(filter, name);
        std::exit(runInQt(argc, argv));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
    const std::vector<std::string> tests = selectedTests();
    if (GTEST_FLAG_GET(list_tests) || tests.size() <= 1)
        return runInQt(argc, argv);
    std::vector<std::string> failed;
    for (const std::string &name : tests) {
        if (runInAProcessOfItsOwn(argc, argv, name) != 0)
            failed.push_back(name);
    }
    std::cout << tests.size() << " tests, each in a process of its own: " << failed.size() << " failed\n";
    for (const std::string &name : failed)
        std::cout << "  FAILED " << name << '\n';
    return failed.empty() ? 0 : 1;
}

} // namespace strobelink::testing
