// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Where a program finds the panel file it names.
#pragma once

#include <filesystem>
#include <string_view>

namespace strobelink::runtime {

// A bare file name is looked for beside the executable, then in
// ../share/strobelink/ next to it; a name with a directory is taken as it is.
std::filesystem::path locatePanelFile(std::string_view name, const std::filesystem::path &executableDirectory);

} // namespace strobelink::runtime
