// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Reading a panel file's TOML: the document, and a table's keys as the types
// the file format gives them, each failure saying where.
#pragma once

#include "runtime/result.h"
#include "runtime/runtime.h"

#include <toml++/toml.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace strobelink::runtime::panel_toml {

// Far above any real panel (ours are under 1 KiB). The TOML parser walks
// nested tables recursively, so the cap also bounds its stack: 16 KiB of
// dotted keys nest at most 8192 deep, a few MB of stack, where 64 KiB
// overflowed it.
inline constexpr std::size_t maximumFileSize = std::size_t {16} * 1024;

// What a reader of one key is given: the table, what a reason calls it, the
// program's callbacks, and the definition the key is read into.
template <typename Definition>
struct Reading {
    const toml::table &table;
    const std::string &what;
    std::span<const NamedSymbol> symbols;
    Definition &into;
};

// "line 12: ", where a node begins.
std::string at(const toml::node &node);

// The document, if the text is within what the parser is safe on and is TOML.
Result<toml::table> parse(std::string_view text);

template <typename Known>
Result<void> refuseUnknown(const toml::table &table, Known isKnown, const std::string &what) {
    for (const auto &[key, value] : table) {
        if (!isKnown(key.str()))
            return Failure {at(value) + what + ": unknown key \"" + std::string {key.str()} + "\""};
    }
    return {};
}

Result<void> allowOnly(const toml::table &table, std::initializer_list<std::string_view> keys, const std::string &what);

// A key's value of type T, nothing if the key is absent, a failure if it
// holds another type.
template <typename T>
Result<std::optional<T>> optional(const toml::table &table, std::string_view key, const std::string &what) {
    const toml::node *node = table.get(key);
    if (node == nullptr)
        return std::nullopt;
    if (auto value = node->value_exact<T>())
        return value;
    return Failure {at(*node) + what + ": \"" + std::string {key} + "\" has the wrong type"};
}

template <typename T>
Result<T> required(const toml::table &table, std::string_view key, const std::string &what) {
    return optional<T>(table, key, what).and_then([&](std::optional<T> value) -> Result<T> {
        if (!value)
            return Failure {at(table) + what + ": \"" + std::string {key} + "\" is missing"};
        return std::move(*value);
    });
}

// An optional text key (a label, a title) into its field: empty where absent.
template <typename Definition>
Result<void> readText(const Reading<Definition> &r, std::string_view key, std::string Definition::*field) {
    return optional<std::string>(r.table, key, r.what).transform([&](const std::optional<std::string> &text) {
        r.into.*field = text.value_or("");
    });
}

// An id or a coordinate: a whole number from 0 to INT_MAX.
Result<int> identifier(const toml::table &table, std::string_view key, const std::string &what);

} // namespace strobelink::runtime::panel_toml
