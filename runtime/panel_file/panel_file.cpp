// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/panel_file/panel_file.h"

#include "control_schema.h"
#include "panel_checks.h"
#include "toml_access.h"

#include "runtime/posix/errno_reason.h"
#include "runtime/posix/file_descriptor.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

using namespace panel_toml;

using PanelReading = Reading<PanelDefinition>;

Result<void> readTitle(const PanelReading &r) { return readText(r, "title", &PanelDefinition::title); }

Result<void> readIcon(const PanelReading &r) {
    return optional<std::string>(r.table, "icon", r.what)
        .and_then([&](const std::optional<std::string> &icon) -> Result<void> {
            // A theme icon's name is a file name without its extension.
            const std::string name = icon.value_or("");
            // Refusing separators and a leading dot keeps names like "../x" or "a/b" from reaching
            // the icon theme lookup; an empty name, which is also what an absent "icon" becomes,
            // passes.
            if (name.find_first_of("/\\") != std::string::npos || name.starts_with('.'))
                return Failure {at(r.table) + r.what + ": \"icon\" must be an icon's name, not a path"};
            r.into.icon = name;
            return {};
        });
}

Result<void> readPosition(const PanelReading &r) {
    // Both keys are optional together; once either is given, both are read with identifier.
    if (!r.table.contains("left") && !r.table.contains("top"))
        return {};
    return identifier(r.table, "left", r.what).and_then([&](int left) {
        return identifier(r.table, "top", r.what).transform([&](int top) { r.into.position = {left, top}; });
    });
}

// `ids` is shared across every entry of the panel, so a repeated id is reported at its second use.
Result<void> readControl(const PanelReading &r, const toml::node &entry, std::set<int> &ids) {
    const toml::table *table = entry.as_table();
    if (table == nullptr)
        return Failure {at(entry) + r.what + ": a control must be a table"};
    return parseControl(*table, r.symbols).and_then([&](ControlDefinition control) -> Result<void> {
        if (!ids.insert(control.id).second)
            return Failure {at(entry) + r.what + ": control id " + std::to_string(control.id) + " is used twice"};
        r.into.controls.push_back(std::move(control));
        return {};
    });
}

Result<void> readControls(const PanelReading &r) {
    const toml::node *controls = r.table.get("control");
    // A panel with no "control" key is read as having no controls.
    if (controls == nullptr)
        return {};
    const toml::array *list = controls->as_array();
    if (list == nullptr)
        return Failure {at(*controls) + r.what + ": \"control\" must be an array of tables"};
    std::set<int> ids;
    // Stops at the first control that fails to read, so later entries are not checked.
    for (const toml::node &entry : *list) {
        if (auto read = readControl(r, entry, ids); !read)
            return read;
    }
    return {};
}

// "default" or "close": a button, once every control is known.
Result<void> readOperable(const PanelReading &r, std::string_view key, std::optional<int> &operable) {
    if (!r.table.contains(key))
        return {};
    return identifier(r.table, key, r.what).and_then([&](int id) -> Result<void> {
        // This lookup needs every control already read, which is why parsePanel calls this after
        // readControls.
        const ControlDefinition *control = r.into.control(id);
        if (control == nullptr || control->kind != ControlKind::button)
            return Failure {at(r.table) + r.what + ": \"" + std::string {key} + "\" must name a button"};
        operable = id;
        return {};
    });
}

Result<PanelDefinition> parsePanel(const toml::table &table, std::span<const NamedSymbol> symbols) {
    PanelDefinition panel;
    std::string what = "panel";
    const PanelReading r {table, what, symbols, panel};
    // checkHistories's reasons carry no location, so `here` puts the panel table's location and
    // name in front of them.
    const auto here = [&](const std::string &why) -> Result<void> { return Failure {at(table) + what + ": " + why}; };
    return identifier(table, "id", what)
        .and_then([&](int id) {
            panel.id = id;
            what = "panel " + std::to_string(id);
            // Unknown keys are refused before anything else is read, so a misspelt key is reported
            // first.
            return allowOnly(table, {"id", "title", "icon", "left", "top", "default", "close", "control"}, what);
        })
        .and_then([&] { return readTitle(r); })
        .and_then([&] { return readIcon(r); })
        .and_then([&] { return readPosition(r); })
        .and_then([&] { return readControls(r); })
        .and_then([&] { return checkHistories(panel).or_else(here); })
        .and_then([&] { return readOperable(r, "default", panel.defaultControl); })
        .and_then([&] { return readOperable(r, "close", panel.closeControl); })
        .transform([&] { return std::move(panel); });
}

Result<const toml::table *> findPanel(const toml::table &document, int panelId) {
    // A missing "panel" key and a "panel" that is not an array both give null here.
    const toml::array *panels = document["panel"].as_array();
    if (panels == nullptr)
        return Failure {"no [[panel]] tables"};
    for (const toml::node &entry : *panels) {
        const toml::table *table = entry.as_table();
        if (table == nullptr)
            return Failure {at(entry) + "a panel must be a table"};
        const auto id = identifier(*table, "id", "panel");
        // The search stops at the first panel whose id cannot be read, reporting that failure even
        // if the wanted panel comes later.
        if (!id || *id == panelId)
            return id.transform([&](int) { return table; });
    }
    return Failure {"no panel with id " + std::to_string(panelId)};
}

// The whole file, if it is a regular file within the format's size (a byte
// more tells that it is not).
Result<std::string> readPanelText(const std::filesystem::path &path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever; and
    // only a regular file is read, so no read waits either.
    const FileDescriptor file {::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (!file.valid())
        return describeErrno(path);
    struct stat status {};
    // fstat runs on the descriptor already opened, so the file checked is the one that is then
    // read.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return Failure {path.string() + ": not a regular file"};
    // At most maximumFileSize + 1 bytes are read into the buffer, which is then cut to what was
    // actually read.
    std::string text(maximumFileSize + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
        // A read cut short by a signal is tried again rather than treated as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return describeErrno(path);
        // End of file: a file shorter than the buffer ends the loop here.
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

} // namespace

Result<PanelDefinition> parsePanelFile(std::string_view text, int panelId, std::span<const NamedSymbol> symbols) {
    const auto document = parse(text);
    // The lambda ignores its argument and uses `document`; only a top-level "panel" key is
    // allowed.
    return document.and_then([&](const toml::table &) { return allowOnly(*document, {"panel"}, "file"); })
        .and_then([&] { return findPanel(*document, panelId); })
        .and_then([&](const toml::table *panel) { return parsePanel(*panel, symbols); });
}

Result<PanelDefinition> loadPanelFile(const std::filesystem::path &path, int panelId,
                                      std::span<const NamedSymbol> symbols) {
    return readPanelText(path).and_then([&](const std::string &text) {
        // Only parse reasons get the path put in front here; the reasons from readPanelText are
        // returned as they are.
        return parsePanelFile(text, panelId, symbols).or_else([&](const std::string &why) {
            return Result<PanelDefinition> {Failure {path.string() + ": " + why}};
        });
    });
}

Result<void> meetsNeeds(const PanelDefinition &panel, std::span<const ControlNeed> needs,
                        std::span<const NamedSymbol> symbols) {
    // Puts the panel's id in front of checkNeeds's reason, which names only the control.
    return checkNeeds(panel, needs, symbols).or_else([&](const std::string &why) -> Result<void> {
        return Failure {"panel " + std::to_string(panel.id) + ": " + why};
    });
}

} // namespace strobelink::runtime
