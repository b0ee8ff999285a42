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
constexpr std::size_t maximumFileSize = std::size_t{16} * 1024;
constexpr double shortestInterval = 0.001; // the event loop's timers count milliseconds
constexpr double longestInterval = 24 * 3600.0;
constexpr std::int64_t mostHistoryEntries = 100'000;

std::string at(const toml::node &node) { return "line " + std::to_string(node.source().begin.line) + ": "; }

template <typename Known>
Result<void> refuseUnknown(const toml::table &table, Known isKnown, const std::string &what) {
    for (const auto &[key, value] : table) {
        if (!isKnown(key.str()))
            return Failure{at(value) + what + ": unknown key \"" + std::string{key.str()} + "\""};
    }
    return {};
}

Result<void> allowOnly(const toml::table &table, std::initializer_list<std::string_view> keys,
                       const std::string &what) {
    return refuseUnknown(
        table, [&](std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }, what);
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

Result<CtrlCallbackPtr> resolve(const std::string &name, std::span<const NamedSymbol> symbols, const toml::table &table,
                                const std::string &what) {
    const auto found =
        std::find_if(symbols.begin(), symbols.end(), [&](const NamedSymbol &symbol) { return name == symbol.name; });
    if (found == symbols.end())
        return Failure{at(table) + what + ": the program has no callback \"" + name + "\""};
    return found->callback;
}

// What a control's key is read into, once its kind says the key may be there.
struct ControlReading {
    const toml::table &table;
    const std::string &what;
    std::span<const NamedSymbol> symbols;
    ControlDefinition &control;
};

Result<void> readLabel(const ControlReading &r) {
    return optional<std::string>(r.table, "label", r.what).transform([&](const std::optional<std::string> &label) {
        r.control.label = label.value_or("");
    });
}

Result<void> readCallback(const ControlReading &r) {
    return required<std::string>(r.table, "callback", r.what)
        .and_then([&](const std::string &name) { return resolve(name, r.symbols, r.table, r.what); })
        .transform([&](CtrlCallbackPtr callback) { r.control.callback = callback; });
}

Result<void> readMaxLength(const ControlReading &r) {
    return required<std::int64_t>(r.table, "max_length", r.what).and_then([&](std::int64_t length) -> Result<void> {
        if (length < 1 || static_cast<std::uint64_t>(length) > CTRL_TEXT_MAX_LENGTH)
            return Failure{at(r.table) + r.what + ": \"max_length\" must be from 1 to " +
                           std::to_string(CTRL_TEXT_MAX_LENGTH)};
        r.control.maxLength = static_cast<std::size_t>(length);
        return {};
    });
}

Result<void> readCharset(const ControlReading &r) {
    return required<std::string>(r.table, "charset", r.what).and_then([&](const std::string &name) -> Result<void> {
        if (name == "any")
            r.control.charset = Charset::any;
        else if (name == "printable-ascii")
            r.control.charset = Charset::printableAscii;
        else
            return Failure{at(r.table) + r.what + R"(: unknown "charset" ")" + name + "\""};
        return {};
    });
}

Result<void> readInterval(const ControlReading &r) {
    const toml::node &interval = *r.table.get("interval");
    const auto seconds = interval.value<double>(); // an integer is fine too
    if (!seconds || !std::isfinite(*seconds) || *seconds < shortestInterval || *seconds > longestInterval)
        return Failure{at(interval) + r.what + ": \"interval\" must be seconds from 0.001 to 86400"};
    r.control.interval = std::chrono::microseconds{std::llround(*seconds * 1e6)};
    return {};
}

Result<void> readFollows(const ControlReading &r) {
    return identifier(r.table, "follows", r.what).transform([&](int id) { r.control.follows = id; });
}

Result<void> readMarkedBy(const ControlReading &r) {
    return identifier(r.table, "marked_by", r.what).transform([&](int id) { r.control.markedBy = id; });
}

Result<void> readMaxEntries(const ControlReading &r) {
    return required<std::int64_t>(r.table, "max_entries", r.what).and_then([&](std::int64_t entries) -> Result<void> {
        if (entries < 1 || entries > mostHistoryEntries)
            return Failure{at(r.table) + r.what + ": \"max_entries\" must be from 1 to 100000"};
        r.control.maxEntries = static_cast<std::size_t>(entries);
        return {};
    });
}

// Every key a control may have besides "id" and "kind", in the order they
// are read (and so the order their faults are reported in).
struct ControlKey {
    std::string_view name;
    Result<void> (*read)(const ControlReading &);
};
constexpr ControlKey controlKeys[] = {
    {"label", readLabel},        {"callback", readCallback},      {"max_length", readMaxLength},
    {"charset", readCharset},    {"interval", readInterval},      {"follows", readFollows},
    {"marked_by", readMarkedBy}, {"max_entries", readMaxEntries},
};

// A key a kind does not list, it may not have.
enum class Need { optional, required };
struct KeyUse {
    std::string_view key;
    Need need;
};

// A text control's longest value is what a program's buffer must hold, so
// it is always given.
constexpr KeyUse textKeys[] = {
    {"label", Need::optional},
    {"callback", Need::optional},
    {"max_length", Need::required},
    {"charset", Need::optional},
};
constexpr KeyUse historyKeys[] = {
    {"label", Need::optional},     {"callback", Need::optional},    {"follows", Need::required},
    {"marked_by", Need::optional}, {"max_entries", Need::required},
};
constexpr KeyUse buttonKeys[] = {
    {"label", Need::optional},
    {"callback", Need::required},
};
constexpr KeyUse timerKeys[] = {
    {"label", Need::optional},
    {"callback", Need::required},
    {"interval", Need::required},
};

struct KindSpec {
    std::string_view name; // as the file writes it
    ControlKind kind;
    std::string_view called; // what a message calls a control of this kind
    std::span<const KeyUse> keys;
};
constexpr KindSpec kinds[] = {
    {"text-input", ControlKind::textInput, "a text control", textKeys},
    {"text-display", ControlKind::textDisplay, "a text control", textKeys},
    {"status", ControlKind::status, "a text control", textKeys},
    {"history", ControlKind::history, "a history", historyKeys},
    {"button", ControlKind::button, "a button", buttonKeys},
    {"timer", ControlKind::timer, "a timer", timerKeys},
};

const KeyUse *use(const KindSpec &kind, std::string_view key) {
    const auto found = std::find_if(kind.keys.begin(), kind.keys.end(), [&](const KeyUse &u) { return u.key == key; });
    return found == kind.keys.end() ? nullptr : &*found;
}

// "a text control or a timer": the kinds that may have `key`.
std::string kindsWith(std::string_view key) {
    std::string names;
    for (const KindSpec &kind : kinds) {
        if (use(kind, key) == nullptr || names.find(kind.called) != std::string::npos)
            continue;
        names += (names.empty() ? "" : " or ") + std::string{kind.called};
    }
    return names;
}

Result<const KindSpec *> parseKind(const std::string &name, const toml::table &table, const std::string &what) {
    const auto found =
        std::find_if(std::begin(kinds), std::end(kinds), [&](const KindSpec &k) { return k.name == name; });
    if (found == std::end(kinds))
        return Failure{at(table) + what + ": unknown kind \"" + name + "\""};
    return &*found;
}

// The one check of a control's keys against its kind's row.
Result<void> readKeys(const KindSpec &kind, const ControlReading &r) {
    for (const ControlKey &key : controlKeys) {
        const KeyUse *keyUse = use(kind, key.name);
        const bool present = r.table.contains(key.name);
        const std::string quoted = "\"" + std::string{key.name} + "\"";
        if (keyUse == nullptr && present)
            return Failure{at(r.table) + r.what + ": only " + kindsWith(key.name) + " has " + quoted};
        if (keyUse != nullptr && keyUse->need == Need::required && !present)
            return Failure{at(r.table) + r.what + ": " + quoted + " is missing: " + std::string{kind.called} +
                           " needs " + quoted};
        if (present) {
            if (auto read = key.read(r); !read)
                return read;
        }
    }
    return {};
}

bool isControlKey(std::string_view key) {
    return key == "id" || key == "kind" ||
           std::any_of(std::begin(controlKeys), std::end(controlKeys),
                       [&](const ControlKey &known) { return known.name == key; });
}

Result<ControlDefinition> parseControl(const toml::table &table, std::span<const NamedSymbol> symbols) {
    ControlDefinition control;
    std::string what;
    const ControlReading reading{table, what, symbols, control};
    return identifier(table, "id", "control")
        .and_then([&](int id) {
            control.id = id;
            what = "control " + std::to_string(id);
            return refuseUnknown(table, isControlKey, what);
        })
        .and_then([&] { return required<std::string>(table, "kind", what); })
        .and_then([&](const std::string &name) { return parseKind(name, table, what); })
        .and_then([&](const KindSpec *kind) {
            control.kind = kind->kind;
            return readKeys(*kind, reading);
        })
        .transform([&] { return std::move(control); });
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
