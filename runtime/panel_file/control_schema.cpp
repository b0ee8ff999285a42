// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "control_schema.h"

#include "control_kinds.h"
#include "toml_access.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace strobelink::runtime {

namespace {

using namespace panel_toml;

// Timer intervals are read in seconds and kept in microseconds; these bounds are also written out
// literally in readInterval's failure message, so changing one means changing both.
constexpr double shortestInterval = 0.001; // the event loop's timers count milliseconds
constexpr double longestInterval = 24 * 3600.0;
constexpr std::int64_t mostHistoryEntries = 100'000;

// Maps each name a panel file may give "charset" to its Charset; readCharset fails on any name not
// listed here.
constexpr std::pair<std::string_view, Charset> charsets[] = {
    {"any", Charset::any},
    {"printable-ascii", Charset::printableAscii},
};

// Finds the program's callback by its name, by exact string comparison; a name not among `symbols`
// fails with the control's location and `what`.
Result<CtrlCallbackPtr> resolve(const std::string &name, std::span<const NamedSymbol> symbols, const toml::table &table,
                                const std::string &what) {
    const auto found =
        std::find_if(symbols.begin(), symbols.end(), [&](const NamedSymbol &symbol) { return name == symbol.name; });
    if (found == symbols.end())
        return Failure {at(table) + what + ": the program has no callback \"" + name + "\""};
    return found->callback;
}

// A control's key, read once its kind says the key may be there.
using ControlReading = Reading<ControlDefinition>;

// The label's key is optional in every kind's row, so readKeys calls this only when the table has
// "label".
Result<void> readLabel(const ControlReading &r) { return readText(r, "label", &ControlDefinition::label); }

Result<void> readCallback(const ControlReading &r) {
    return required<std::string>(r.table, "callback", r.what)
        .and_then([&](const std::string &name) { return resolve(name, r.symbols, r.table, r.what); })
        .transform([&](CtrlCallbackPtr callback) { r.into.callback = callback; });
}

// Runs only after parseControl has set r.into.kind, because the upper bound comes from that kind's
// row; for example, a "text-input" with max_length 0 or -5 fails here.
Result<void> readMaxLength(const ControlReading &r) {
    return required<std::int64_t>(r.table, "max_length", r.what).and_then([&](std::int64_t length) -> Result<void> {
        const std::size_t longest = kindRow(r.into.kind).longestText;
        // The `length < 1` test comes first, so a negative length is refused before the cast to
        // unsigned could turn it into a huge number.
        if (length < 1 || static_cast<std::uint64_t>(length) > longest)
            return Failure {at(r.table) + r.what + ": \"max_length\" must be from 1 to " + std::to_string(longest)};
        r.into.maxLength = static_cast<std::size_t>(length);
        return {};
    });
}

Result<void> readCharset(const ControlReading &r) {
    return required<std::string>(r.table, "charset", r.what).and_then([&](const std::string &name) -> Result<void> {
        const auto found = std::ranges::find(charsets, name, &std::pair<std::string_view, Charset>::first);
        if (found == std::end(charsets))
            return Failure {at(r.table) + r.what + ": unknown \"charset\" \"" + name + "\""};
        r.into.charset = found->second;
        return {};
    });
}

Result<void> readInterval(const ControlReading &r) {
    // Dereferencing without a check relies on readKeys, which calls a reader only when its key is
    // present.
    const toml::node &interval = *r.table.get("interval");
    const auto seconds = interval.value<double>(); // an integer is fine too
    // For example, 0.5 passes and becomes 500000 microseconds; 0.0005, NaN, infinity or a string
    // all fail with the same message.
    if (!seconds || !std::isfinite(*seconds) || *seconds < shortestInterval || *seconds > longestInterval)
        return Failure {at(interval) + r.what + ": \"interval\" must be seconds from 0.001 to 86400"};
    // Rounding to the nearest microsecond keeps a value such as 0.001 from landing one microsecond
    // short through floating-point error.
    r.into.interval = std::chrono::microseconds {std::llround(*seconds * 1e6)};
    return {};
}

Result<void> readFollows(const ControlReading &r) {
    // Whether "follows" names a text control can only be checked once all the panel's controls are
    // read, in checkHistories.
    return identifier(r.table, "follows", r.what).transform([&](int id) { r.into.follows = id; });
}

Result<void> readMarkedBy(const ControlReading &r) {
    return identifier(r.table, "marked_by", r.what).transform([&](int id) { r.into.markedBy = id; });
}

Result<void> readMaxEntries(const ControlReading &r) {
    // The same pattern as readMaxLength, but with a fixed bound rather than one taken from the
    // kind's row.
    return required<std::int64_t>(r.table, "max_entries", r.what).and_then([&](std::int64_t entries) -> Result<void> {
        if (entries < 1 || entries > mostHistoryEntries)
            return Failure {at(r.table) + r.what + ": \"max_entries\" must be from 1 to 100000"};
        r.into.maxEntries = static_cast<std::size_t>(entries);
        return {};
    });
}

// Every key a control may have besides "id" and "kind", in the order they
// are read (and so the order their faults are reported in).
struct ControlKey {
    std::string_view name;
    Result<void> (*read)(const ControlReading &);
};
// Listing a key here lets refuseUnknown pass it for any kind; whether a given kind may have it is
// decided by readKeys.
constexpr ControlKey controlKeys[] = {
    {"label", readLabel},        {"callback", readCallback},      {"max_length", readMaxLength},
    {"charset", readCharset},    {"interval", readInterval},      {"follows", readFollows},
    {"marked_by", readMarkedBy}, {"max_entries", readMaxEntries},
};

// Returns null when `kind` does not list `key`, which means the key is forbidden for that kind.
const KeyUse *use(const KindRow &kind, std::string_view key) {
    const auto found = std::ranges::find(kind.keys, key, &KeyUse::key);
    return found == kind.keys.end() ? nullptr : &*found;
}

// "a text control or a timer": the kinds that may have `key`.
std::string kindsWith(std::string_view key) {
    // text-input, text-display and status all share the phrase "a text control", so a phrase
    // already present is skipped; for "max_length" this gives just "a text control", and for
    // "interval" just "a timer".
    std::string names;
    for (const KindRow &kind : kindRows()) {
        if (use(kind, key) == nullptr || names.find(kind.called) != std::string::npos)
            continue;
        names += (names.empty() ? "" : " or ") + std::string {kind.called};
    }
    return names;
}

Result<const KindRow *> parseKind(const std::string &name, const toml::table &table, const std::string &what) {
    const auto found = std::ranges::find(kindRows(), name, &KindRow::name);
    if (found == kindRows().end())
        return Failure {at(table) + what + ": unknown kind \"" + name + "\""};
    return &*found;
}

// The one check of a control's keys against its kind's row.
Result<void> readKeys(const KindRow &kind, const ControlReading &r) {
    // Walking controlKeys rather than the table makes the order of reported faults fixed: a
    // forbidden key or a missing required one is reported before any later key is read.
    for (const ControlKey &key : controlKeys) {
        const KeyUse *keyUse = use(kind, key.name);
        const bool present = r.table.contains(key.name);
        const std::string quoted = "\"" + std::string {key.name} + "\"";
        // For example, a button with "interval" fails with "only a timer has \"interval\"".
        if (keyUse == nullptr && present)
            return Failure {at(r.table) + r.what + ": only " + kindsWith(key.name) + " has " + quoted};
        // For example, a button with no "callback" fails with "\"callback\" is missing: a button
        // needs \"callback\"".
        if (keyUse != nullptr && keyUse->need == Need::required && !present)
            return Failure {at(r.table) + r.what + ": " + quoted + " is missing: " + std::string {kind.called} +
                            " needs " + quoted};
        if (present) {
            if (auto read = key.read(r); !read)
                return read;
        }
    }
    return {};
}

bool isControlKey(std::string_view key) {
    // "id" and "kind" are read by parseControl itself, so they are allowed here although readKeys
    // never visits them.
    return key == "id" || key == "kind" ||
           std::ranges::find(controlKeys, key, &ControlKey::name) != std::end(controlKeys);
}

} // namespace

Result<ControlDefinition> parseControl(const toml::table &table, std::span<const NamedSymbol> symbols) {
    ControlDefinition control;
    std::string what;
    // The control is filled in through `reading`, so every reader writes into `control`, which is
    // moved out at the end.
    const ControlReading reading {table, what, symbols, control};
    return identifier(table, "id", "control")
        .and_then([&](int id) {
            control.id = id;
            // From here on, failures name the control by its id; before this, the id read itself
            // is reported as "control".
            what = "control " + std::to_string(id);
            // Keys no kind takes are refused before "kind" is read, so such a typo is reported
            // even when the kind itself is also wrong.
            return refuseUnknown(table, isControlKey, what);
        })
        .and_then([&] { return required<std::string>(table, "kind", what); })
        .and_then([&](const std::string &name) { return parseKind(name, table, what); })
        .and_then([&](const KindRow *kind) {
            control.kind = kind->kind;
            return readKeys(*kind, reading);
        })
        .transform([&] { return std::move(control); });
}

} // namespace strobelink::runtime
