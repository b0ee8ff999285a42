// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/panel_file/panel_file.h"

#include <toml++/toml.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>

namespace strobelink::runtime {

namespace {

// Far above any real panel (ours are under 1 KiB). The TOML parser walks
// nested tables recursively, so the cap also bounds its stack: 16 KiB of
// dotted keys nest at most 8192 deep, a few MB of stack, where 64 KiB
// overflowed it.
constexpr std::size_t maximumFileSize = 16 * 1024;
constexpr double shortestInterval = 0.001; // the event loop's timers count milliseconds
constexpr double longestInterval = 24 * 3600.0;
constexpr std::int64_t mostHistoryEntries = 100'000;

std::string at(const toml::node &node) { return "line " + std::to_string(node.source().begin.line) + ": "; }

Result<void> allowOnly(const toml::table &table, std::initializer_list<std::string_view> keys,
                       const std::string &what) {
    for (const auto &[key, value] : table) {
        if (std::find(keys.begin(), keys.end(), key.str()) == keys.end())
            return Failure{at(value) + what + ": unknown key \"" + std::string{key.str()} + "\""};
    }
    return {};
}

// A key's value of type T, nothing if the key is absent, a failure if it
// holds another type.
template <typename T>
Result<std::optional<T>> optional(const toml::table &table, std::string_view key, const std::string &what) {
    const toml::node *node = table.get(key);
    if (node == nullptr)
        return std::nullopt;
    if (auto value = node->value_exact<T>())
        return value;
    return Failure{at(*node) + what + ": \"" + std::string{key} + "\" has the wrong type"};
}

template <typename T>
Result<T> required(const toml::table &table, std::string_view key, const std::string &what) {
    auto value = optional<T>(table, key, what);
    if (!value)
        return Failure{value.error()};
    if (!*value)
        return Failure{at(table) + what + ": \"" + std::string{key} + "\" is missing"};
    return **value;
}

Result<int> identifier(const toml::table &table, std::string_view key, const std::string &what) {
    return required<std::int64_t>(table, key, what).and_then([&](std::int64_t value) -> Result<int> {
        if (value < 0 || value > std::numeric_limits<int>::max())
            return Failure{at(table) + what + ": \"" + std::string{key} + "\" is out of range"};
        return static_cast<int>(value);
    });
}

Result<ControlKind> parseKind(const std::string &name, const toml::table &table, const std::string &what) {
    if (name == "text-input")
        return ControlKind::textInput;
    if (name == "text-display")
        return ControlKind::textDisplay;
    if (name == "status")
        return ControlKind::status;
    if (name == "history")
        return ControlKind::history;
    if (name == "button")
        return ControlKind::button;
    if (name == "timer")
        return ControlKind::timer;
    return Failure{at(table) + what + ": unknown kind \"" + name + "\""};
}

Result<CtrlCallbackPtr> resolve(const std::string &name, std::span<const NamedSymbol> symbols, const toml::table &table,
                                const std::string &what) {
    const auto found =
        std::find_if(symbols.begin(), symbols.end(), [&](const NamedSymbol &symbol) { return name == symbol.name; });
    if (found == symbols.end())
        return Failure{at(table) + what + ": the program has no callback \"" + name + "\""};
    return found->callback;
}

Result<ControlDefinition> parseControl(const toml::table &table, std::span<const NamedSymbol> symbols) {
    ControlDefinition control;
    const auto id = identifier(table, "id", "control");
    if (!id)
        return Failure{id.error()};
    control.id = *id;
    const std::string what = "control " + std::to_string(control.id);
    if (auto allowed = allowOnly(table,
                                 {"id", "kind", "label", "callback", "max_length", "charset", "interval", "follows",
                                  "marked_by", "max_entries"},
                                 what);
        !allowed)
        return Failure{allowed.error()};
    const auto kind = required<std::string>(table, "kind", what).and_then([&](const std::string &name) {
        return parseKind(name, table, what);
    });
    if (!kind)
        return Failure{kind.error()};
    control.kind = *kind;
    const auto label = optional<std::string>(table, "label", what);
    if (!label)
        return Failure{label.error()};
    control.label = label->value_or("");
    const bool isTimer = control.kind == ControlKind::timer;

    const auto callbackName = optional<std::string>(table, "callback", what);
    if (!callbackName)
        return Failure{callbackName.error()};
    if (*callbackName) {
        const auto callback = resolve(**callbackName, symbols, table, what);
        if (!callback)
            return Failure{callback.error()};
        control.callback = *callback;
    } else if (control.kind == ControlKind::button || isTimer) {
        return Failure{at(table) + what + ": \"callback\" is missing"};
    }

    // A text control's longest value is what a program's buffer must hold,
    // so it is always given.
    const auto length = optional<std::int64_t>(table, "max_length", what);
    if (!length)
        return Failure{length.error()};
    if (control.holdsText() != length->has_value())
        return Failure{at(table) + what +
                       (control.holdsText() ? ": a text control needs \"max_length\""
                                            : ": only a text control has \"max_length\"")};
    if (*length) {
        if (**length < 1 || static_cast<std::uint64_t>(**length) > CTRL_TEXT_MAX_LENGTH)
            return Failure{at(table) + what + ": \"max_length\" must be from 1 to " +
                           std::to_string(CTRL_TEXT_MAX_LENGTH)};
        control.maxLength = static_cast<std::size_t>(**length);
    }
    const auto charset = optional<std::string>(table, "charset", what);
    if (!charset)
        return Failure{charset.error()};
    if (*charset) {
        if (!control.holdsText() || (**charset != "any" && **charset != "printable-ascii"))
            return Failure{at(table) + what + ": unknown \"charset\" \"" + **charset + "\""};
        control.charset = **charset == "printable-ascii" ? Charset::printableAscii : Charset::any;
    }

    const toml::node *interval = table.get("interval");
    if (isTimer != (interval != nullptr))
        return Failure{at(table) + what +
                       (isTimer ? ": a timer needs \"interval\"" : ": only a timer has \"interval\"")};
    if (interval != nullptr) {
        const auto seconds = interval->value<double>(); // an integer is fine too
        if (!seconds || !std::isfinite(*seconds) || *seconds < shortestInterval || *seconds > longestInterval)
            return Failure{at(*interval) + what + ": \"interval\" must be seconds from 0.001 to 86400"};
        control.interval = std::chrono::microseconds{std::llround(*seconds * 1e6)};
    }

    const bool isHistory = control.kind == ControlKind::history;
    for (const char *key : {"follows", "marked_by", "max_entries"}) {
        if (!isHistory && table.contains(key))
            return Failure{at(table) + what + ": only a history has \"" + key + "\""};
    }
    if (isHistory) {
        const auto follows = identifier(table, "follows", what);
        if (!follows)
            return Failure{follows.error()};
        control.follows = *follows;
        if (table.contains("marked_by")) {
            const auto markedBy = identifier(table, "marked_by", what);
            if (!markedBy)
                return Failure{markedBy.error()};
            control.markedBy = *markedBy;
        }
        const auto entries = required<std::int64_t>(table, "max_entries", what);
        if (!entries)
            return Failure{entries.error()};
        if (*entries < 1 || *entries > mostHistoryEntries)
            return Failure{at(table) + what + ": \"max_entries\" must be from 1 to 100000"};
        control.maxEntries = static_cast<std::size_t>(*entries);
    }
    return control;
}

// What a history names must be there and of the right kind, once every
// control is known.
Result<void> checkHistories(const PanelDefinition &panel, const std::string &what) {
    for (const ControlDefinition &control : panel.controls) {
        if (control.kind != ControlKind::history)
            continue;
        const ControlDefinition *followed = panel.control(control.follows);
        if (followed == nullptr || followed->kind == ControlKind::history || !followed->holdsText())
            return Failure{what + ": control " + std::to_string(control.id) + ": \"follows\" must name a text control"};
        if (control.markedBy) {
            const ControlDefinition *marks = panel.control(*control.markedBy);
            if (marks == nullptr || marks->kind != ControlKind::status)
                return Failure{what + ": control " + std::to_string(control.id) +
                               ": \"marked_by\" must name a status control"};
        }
    }
    return {};
}

Result<std::optional<int>> operableControl(const toml::table &table, std::string_view key, const PanelDefinition &panel,
                                           const std::string &what) {
    if (!table.contains(key))
        return std::nullopt;
    return identifier(table, key, what).and_then([&](int id) -> Result<std::optional<int>> {
        const ControlDefinition *control = panel.control(id);
        if (control == nullptr || control->kind != ControlKind::button)
            return Failure{at(table) + what + ": \"" + std::string{key} + "\" must name a button"};
        return id;
    });
}

Result<PanelDefinition> parsePanel(const toml::table &table, std::span<const NamedSymbol> symbols) {
    PanelDefinition panel;
    const auto id = identifier(table, "id", "panel");
    if (!id)
        return Failure{id.error()};
    panel.id = *id;
    const std::string what = "panel " + std::to_string(panel.id);
    if (auto allowed = allowOnly(table, {"id", "title", "icon", "left", "top", "default", "close", "control"}, what);
        !allowed)
        return Failure{allowed.error()};
    const auto title = optional<std::string>(table, "title", what);
    if (!title)
        return Failure{title.error()};
    panel.title = title->value_or("");
    const auto icon = optional<std::string>(table, "icon", what);
    if (!icon)
        return Failure{icon.error()};
    panel.icon = icon->value_or("");
    // A theme icon's name is a file name without its extension.
    if (panel.icon.find_first_of("/\\") != std::string::npos || panel.icon.starts_with('.'))
        return Failure{at(table) + what + ": \"icon\" must be an icon's name, not a path"};
    if (table.contains("left") || table.contains("top")) {
        const auto left = identifier(table, "left", what);
        const auto top = left.and_then([&](int) { return identifier(table, "top", what); });
        if (!top)
            return Failure{top.error()};
        panel.position = {*left, *top};
    }

    std::set<int> ids;
    if (const toml::node *controls = table.get("control")) {
        const toml::array *list = controls->as_array();
        if (list == nullptr)
            return Failure{at(*controls) + what + ": \"control\" must be an array of tables"};
        for (const toml::node &entry : *list) {
            const toml::table *controlTable = entry.as_table();
            if (controlTable == nullptr)
                return Failure{at(entry) + what + ": a control must be a table"};
            auto control = parseControl(*controlTable, symbols);
            if (!control)
                return Failure{control.error()};
            if (!ids.insert(control->id).second)
                return Failure{at(entry) + what + ": control id " + std::to_string(control->id) + " is used twice"};
            panel.controls.push_back(std::move(*control));
        }
    }

    if (auto histories = checkHistories(panel, what); !histories)
        return Failure{at(table) + histories.error()};
    const auto defaultControl = operableControl(table, "default", panel, what);
    if (!defaultControl)
        return Failure{defaultControl.error()};
    const auto closeControl = operableControl(table, "close", panel, what);
    if (!closeControl)
        return Failure{closeControl.error()};
    panel.defaultControl = *defaultControl;
    panel.closeControl = *closeControl;
    return panel;
}

// The parser's handling of some non-ASCII characters outside strings is
// undefined behaviour; panel files need none (strings can use \u escapes).
Result<void> withinTheFormat(std::string_view text) {
    if (text.size() > maximumFileSize)
        return Failure{"larger than 16 KiB"};
    const auto nonAscii =
        std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    if (nonAscii != text.end()) {
        const auto line = 1 + std::count(text.begin(), nonAscii, '\n');
        return Failure{"line " + std::to_string(line) +
                       ": not ASCII; write other characters as \\u escapes in strings"};
    }
    return {};
}

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The library reports a syntax error by throwing; nothing else here does.
Result<toml::table> parseToml(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error &error) {
        std::ostringstream why;
        why << "line " << error.source().begin.line << ": not TOML: " << error.description();
        return Failure{why.str()};
    }
}

} // namespace

Result<PanelDefinition> parsePanelFile(std::string_view text, int panelId, std::span<const NamedSymbol> symbols) {
    if (auto fits = withinTheFormat(text); !fits)
        return Failure{fits.error()};
    const auto document = parseToml(text);
    if (!document)
        return Failure{document.error()};
    if (auto allowed = allowOnly(*document, {"panel"}, "file"); !allowed)
        return Failure{allowed.error()};
    const toml::array *panels = (*document)["panel"].as_array();
    if (panels == nullptr)
        return Failure{"no [[panel]] tables"};
    for (const toml::node &entry : *panels) {
        const toml::table *table = entry.as_table();
        if (table == nullptr)
            return Failure{at(entry) + "a panel must be a table"};
        const auto id = identifier(*table, "id", "panel");
        if (!id)
            return Failure{id.error()};
        if (*id == panelId)
            return parsePanel(*table, symbols);
    }
    return Failure{"no panel with id " + std::to_string(panelId)};
}

Result<PanelDefinition> loadPanelFile(const std::filesystem::path &path, int panelId,
                                      std::span<const NamedSymbol> symbols) {
    const auto failed = [&](const std::string &why) -> Result<PanelDefinition> {
        return Failure{path.string() + ": " + why};
    };
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever; and
    // only a regular file is read, so no read waits either.
    const OpenFile file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.get() < 0)
        return failed("cannot be opened");
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return failed("not a regular file");
    std::string text(maximumFileSize + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed("cannot be read");
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return parsePanelFile(text, panelId, symbols).or_else(failed);
}

} // namespace strobelink::runtime
