// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A window's list of the values a text control has shown, newest last, each
// with the time it came, and a mark on those a status control remarked on.
#pragma once

#include <QListWidget>

#include <cstddef>

namespace strobelink::runtime {

class HistoryList final : public QListWidget {
public:
    explicit HistoryList(std::size_t maxEntries, QWidget *parent = nullptr);

    // Drops the oldest entry once the list is full.
    void add(const QString &text);
    // Marks the newest entry with `remark`, or clears its mark when empty.
    void remarkOnNewest(const QString &remark);

private:
    std::size_t maxEntries_;
};

} // namespace strobelink::runtime
