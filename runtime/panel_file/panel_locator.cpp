// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/panel_file/panel_locator.h"

namespace strobelink::runtime {

// A bare name is tried in two places in turn, the first that is a regular file winning; a name
// with a directory, or an empty executable directory, skips the search.
std::filesystem::path locatePanelFile(std::string_view name, const std::filesystem::path &executableDirectory) {
    std::filesystem::path given {name};
    if (given.has_parent_path() || executableDirectory.empty())
        return given;
    for (const auto &candidate :
         {executableDirectory / given, executableDirectory / ".." / "share" / "strobelink" / given}) {
        // The error_code overload reports a failed check, such as a missing directory, instead of
        // throwing, and that case counts as not found.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    // When neither candidate exists, the path beside the executable is returned, not the share
    // one.
    return executableDirectory / given;
}

} // namespace strobelink::runtime
