// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <map>

namespace strobelink::probe {

namespace {

constexpr double longestDurationSeconds = 1e6;

// Follows CLI11's validator rule that an empty result accepts and any other text is the error
// shown. The whole text must parse as a double: "2.5" passes, "2.5s" stops short of end, " 3" and
// "+3" are not parsed by from_chars, "inf" and "nan" parse but fail isfinite, and "0", "-1" and
// "1e7" fail the range.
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

} // namespace

std::variant<Options, int> parseOptions(int argc, char *argv[]) {
    CLI::App app {"Watches the strobe link's register without writing it: prints every change, "
                  "time-stamped in microseconds, and each line the changes carry.",
                  "linkprobe"};
    // --version goes through CLI11's exit path like --help, so it ends with status 0 below.
    app.set_version_flag("--version", STROBELINK_VERSION);
    Options options;
    double durationSeconds = 0;
    const CLI::Option *durationOption =
        app.add_option("--duration", durationSeconds, "Stop after this many seconds (default: at SIGINT or SIGTERM)")
            ->type_name("SECONDS")
            ->check(CLI::Validator {checkSeconds, "", "seconds"});
    app.add_option("--vcd", options.vcdPath,
                   "Also write the trace to FILE as a Value Change Dump: wires strobe and d0 "
                   "to d6, 1 us steps. FILE - streams the dump to standard output as it "
                   "happens, for a live viewer, and the trace goes to standard error")
        ->type_name("FILE")
        ->check(CLI::Validator {checkDumpPath, "", "path"});
    app.add_flag("--monotonic", options.monotonicTimes,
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
    app.add_flag("--string-rows", options.stringRows,
                 "Name the tsv rows of lines `string`, as linkprobe 1.1 did (deprecated: goes in the next release)");
    app.footer("The register is the one the programs use: STROBELINK_PORT (a file, or "
               "parport[:NAME][:input]), else the default shared-memory register.");
    try {
        // Validators run here, so every check above has passed or been reported before any option
        // is used.
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // app.exit prints the help, the version or the error and returns CLI11's status: 0 for
        // help and version, nonzero for errors. Any nonzero status becomes usageStatus, so a bad
        // option always ends with 2.
        const int status = app.exit(error);
        return status == 0 ? 0 : usageStatus;
    }
    options.format = formats.at(formatName);
    // Rounded to the nearest microsecond: 2.5 s gives 2500000 us, and 0.0000016 s gives 2 us.
    if (durationOption->count() > 0)
        options.duration = std::chrono::round<ProbeTime>(std::chrono::duration<double> {durationSeconds});
    return options;
}

} // namespace strobelink::probe
