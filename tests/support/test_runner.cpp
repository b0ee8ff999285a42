// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "tests/support/test_runner.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace strobelink::testing {

int runTests(int argc, char *argv[]) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Outside a login session there is no runtime folder, and Qt says so at
    // every start: the tests get a private one of their own, as a session has.
    std::string runtimeFolder;
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        runtimeFolder = (std::filesystem::temp_directory_path() / "strobelink-test-runtime.XXXXXX").string();
        if (::mkdtemp(runtimeFolder.data()) != nullptr)
            ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        else
            runtimeFolder.clear();
    }
    int status = 0;
    {
        QApplication application{argc, argv};
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (!runtimeFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeFolder, ignored);
    }
    return status;
}

} // namespace strobelink::testing
