// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/panels/history_list.h"

#include <QTime>

#include <memory>

namespace strobelink::runtime {

namespace {

constexpr int textRole = Qt::UserRole; // the entry's text without its time or mark
constexpr int timeRole = Qt::UserRole + 1;

QString entryText(const QListWidgetItem &item, bool marked) {
    return item.data(timeRole).toString() + (marked ? QStringLiteral("  ! ") : QStringLiteral("    ")) +
           item.data(textRole).toString();
}

} // namespace

HistoryList::HistoryList(std::size_t maxEntries, QWidget *parent) : QListWidget(parent), maxEntries_(maxEntries) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
}

void HistoryList::add(const QString &text) {
    while (static_cast<std::size_t>(count()) >= maxEntries_)
        std::unique_ptr<QListWidgetItem> {takeItem(0)}; // a taken item is ours, as Qt has it
    auto item = std::make_unique<QListWidgetItem>();
    item->setData(textRole, text);
    item->setData(timeRole, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    item->setText(entryText(*item, false));
    addItem(item.release()); // the list owns it now
    scrollToBottom();
}

void HistoryList::remarkOnNewest(const QString &remark) {
    QListWidgetItem *newest = item(count() - 1);
    if (newest == nullptr)
        return;
    newest->setText(entryText(*newest, !remark.isEmpty()));
    newest->setToolTip(remark);
    newest->setForeground(remark.isEmpty() ? palette().text() : QBrush {Qt::darkRed});
}

} // namespace strobelink::runtime
