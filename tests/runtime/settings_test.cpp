// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
//
// The settings read from the environment: what turns debugging on, and which
// port settings name a parallel port.
#include "runtime/registers/parport/parport_register.h"
#include "runtime/settings/settings.h"

#include <gtest/gtest.h>

#include <optional>

using namespace strobelink::runtime;

namespace {

// Only whole words count, and case does not matter ("TRUE", "On"). Surrounding spaces (" 1"), a
// longer word ("truely"), other numbers ("2") and the empty string all leave debugging off.
TEST(Settings, OnlyWordsForOnTurnDebuggingOn) {
    struct {
        const char *value;
        bool on;
    } cases[] = {{"1", true},       {"true", true},   {"TRUE", true},   {"yes", true},    {"On", true},  {"", false},
                 {"0", false},      {"false", false}, {"FALSE", false}, {"off", false},   {"no", false}, {"2", false},
                 {"enable", false}, {" 1", false},    {"1 ", false},    {"truely", false}};
    for (const auto &c : cases)
        EXPECT_EQ(debugRequested(c.value), c.on) << '"' << c.value << '"';
}

// The variables are set process-wide, and both are left unset at the end. When unset, the port
// reads as the empty string and debug as false.
TEST(Settings, AreReadFromTheEnvironment) {
    ::setenv("STROBELINK_DEBUG", "off", 1);
    ::setenv("STROBELINK_PORT", "parport:parport1", 1);
    Settings settings = settingsFromEnvironment();
    EXPECT_FALSE(settings.debug);
    EXPECT_EQ(settings.port, "parport:parport1");
    ::setenv("STROBELINK_DEBUG", "yes", 1);
    EXPECT_TRUE(settingsFromEnvironment().debug);
    ::unsetenv("STROBELINK_DEBUG");
    ::unsetenv("STROBELINK_PORT");
    settings = settingsFromEnvironment();
    EXPECT_FALSE(settings.debug);
    EXPECT_EQ(settings.port, "");
}

// After "parport" may come a port name, "input", or a name then "input". Any empty word, a second
// word other than "input" after a name, a name holding a path ("../parport0"), or a wrong prefix
// is refused. The refusal must quote the whole setting.
TEST(ParportSetting, NamesAPortByOneWordOnly) {
    struct Expected {
        std::string name;
        bool dataInput;
    };
    struct {
        const char *setting;
        std::optional<Expected> expected; // none: refused
    } cases[] = {{"parport", Expected {"", false}},
                 {"parport:input", Expected {"", true}},
                 {"parport:parport0", Expected {"parport0", false}},
                 {"parport:parport0:input", Expected {"parport0", true}},
                 {"parport:", std::nullopt},
                 {"parport::", std::nullopt},
                 {"parport::input", std::nullopt},
                 {"parport:::input", std::nullopt},
                 {"parport:a:b", std::nullopt},
                 {"parport:../parport0", std::nullopt},
                 {"parport0", std::nullopt},
                 {"parportx:input", std::nullopt}};
    for (const auto &c : cases) {
        const auto request = parseParportRequest(c.setting);
        if (!c.expected) {
            // request-> is reached only when the assertion fails, that is, when the setting was
            // wrongly taken and a name exists to print.
            ASSERT_FALSE(request) << c.setting << " taken as port " << request->name;
            EXPECT_NE(request.error().find(c.setting), std::string::npos) << request.error();
            continue;
        }
        // request.error() is streamed only when the assertion fails, so it is read only from a
        // refused request.
        ASSERT_TRUE(request) << c.setting << ": " << request.error();
        EXPECT_EQ(request->name, c.expected->name) << c.setting;
        EXPECT_EQ(request->dataInput, c.expected->dataInput) << c.setting;
    }
}

} // namespace
