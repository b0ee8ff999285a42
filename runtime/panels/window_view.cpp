// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/panels/window_view.h"

#include "runtime/panels/history_list.h"
#include "runtime/panels/panel.h"
#include "runtime/text/printable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QVBoxLayout>
#include <QValidator>
#include <QWidget>

#include <array>
#include <cstddef>
#include <map>
#include <vector>

namespace strobelink::runtime {

namespace {

// Closing the window operates the panel's close control, if it has one.
class PanelWindow final : public QWidget {
public:
    explicit PanelWindow(Panel &panel) : panel_(panel) {}

protected:
    void closeEvent(QCloseEvent *event) override {
        if (const auto close = panel_.definition().closeControl) {
            // Ignoring the event keeps the window open. What happens next is up to the close
            // control's callback.
            event->ignore();
            panel_.operate(*close);
        } else {
            event->accept();
        }
    }

private:
    Panel &panel_;
};

// Lets into a text field only what its control accepts, as typed or pasted.
class ControlValidator final : public QValidator {
public:
    ControlValidator(const ControlDefinition &control, QObject *parent) : QValidator(parent), control_(control) {}

    // Intermediate is never returned, so a keystroke or paste that makes the whole text
    // unacceptable is rejected outright. The text is checked in its UTF-8 form, as Panel::edit
    // receives it.
    State validate(QString &input, int &) const override {
        return control_.accepts(input.toUtf8().toStdString()) ? Acceptable : Invalid;
    }

private:
    const ControlDefinition &control_;
};

// The program cannot answer while a callback runs (a line going out, say),
// so the pointer says so for as long as it does.
void operateBusy(Panel &panel, int control) {
    // Qt keeps override cursors on a stack, so each set is paired with one restore around the
    // call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    panel.operate(control);
    QApplication::restoreOverrideCursor();
}

// The escaped text is read as Latin-1, one character per byte.
QString shownText(const std::string &value) { return QString::fromLatin1(text::escapeUnprintable(value)); }

// An id of 7 gives "control-7", so each widget can be found by its control's id.
QString objectName(const ControlDefinition &control) { return QStringLiteral("control-%1").arg(control.id); }

class WindowView final : public PanelView {
public:
    // The whole widget tree is built here: a form for text, statuses and histories, a row of
    // buttons below it, then the runtime notice. Controls are placed in the panel file's order.
    explicit WindowView(Panel &panel) : window_(std::make_unique<PanelWindow>(panel)) {
        const PanelDefinition &definition = panel.definition();
        window_->setWindowTitle(QString::fromStdString(definition.title));
        if (!definition.icon.empty())
            window_->setWindowIcon(QIcon::fromTheme(QString::fromStdString(definition.icon)));
        window_->setObjectName(QStringLiteral("panel-%1").arg(definition.id));
        auto *layout = new QVBoxLayout {window_.get()}; // owned by the window, as all below
        Rows rows {new QFormLayout, new QHBoxLayout};
        layout->addLayout(rows.form);
        layout->addLayout(rows.buttons);
        notice_ = makeRemarkLabel(QStringLiteral("runtime-notice"));
        layout->addWidget(notice_);
        // The stretch goes in before any button, so the buttons sit at the right end of the row.
        rows.buttons->addStretch();
        for (const ControlDefinition &control : definition.controls)
            if (const Placement place = placementOf(control.kind))
                (this->*place)(panel, control, rows);
        addQuitKey(panel);
        window_->setMinimumWidth(420);
        // A window is moved only when the file gives a position; otherwise the window system
        // places it.
        if (definition.position)
            window_->move(definition.position->first, definition.position->second);
    }

    void show() override {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }

    void showValue(const ControlDefinition &control, const std::string &value) override {
        const QString shown = shownText(value);
        // One value can reach several widgets: its own field or status, plus every history that
        // follows it or is marked by it.
        if (const auto field = fields_.find(control.id); field != fields_.end())
            field->second->setText(shown);
        if (const auto status = statuses_.find(control.id); status != statuses_.end()) {
            status->second->setText(shown);
            // An empty status hides its label rather than showing a blank line.
            status->second->setVisible(!value.empty());
        }
        // A display's value adds an entry to each history that follows it. A status value remarks
        // on the newest entry of each history it marks, and an empty one clears that mark.
        for (const auto &[history, list] : histories_) {
            if (history->follows == control.id)
                list->add(shown);
            if (history->markedBy == control.id)
                list->remarkOnNewest(shown);
        }
    }

    // Each notice a line of its own, kept: a later one does not hide an
    // earlier that still holds (a register replaced, then a write lost).
    void showNotice(const std::string &text) override {
        const QString notice = QString::fromStdString(text);
        // A notice already shown is not added again, so a repeated remark leaves the label
        // unchanged.
        if (notices_.contains(notice))
            return;
        notices_ << notice;
        // The label shows every kept notice, one per line, oldest first.
        notice_->setText(notices_.join(QLatin1Char('\n')));
        notice_->show();
    }

private:
    // Where the shown controls go: text and lists in a form, buttons in a row.
    struct Rows {
        QFormLayout *form;
        QHBoxLayout *buttons;
    };
    using Placement = void (WindowView::*)(Panel &, const ControlDefinition &, Rows &);
    // How each kind of control is shown, in ControlKind's order; a timer is not.
    static Placement placementOf(ControlKind kind) {
        // This table is indexed by the enum's value, so it must follow ControlKind's declaration
        // order. Two kinds share addTextField, and the last kind, timer, maps to null.
        static constexpr std::array<Placement, 6> placements {
            &WindowView::addTextField, &WindowView::addTextField, &WindowView::addStatus,
            &WindowView::addHistory,   &WindowView::addButton,    nullptr,
        };
        // The build fails if a kind is added before timer without the table growing. The check
        // assumes that timer stays the last kind.
        static_assert(placements.size() == static_cast<std::size_t>(ControlKind::timer) + 1);
        return placements[static_cast<std::size_t>(kind)];
    }

    // The label starts hidden. A status label is shown when its value is not empty, and the notice
    // label when the first notice arrives.
    static QLabel *makeRemarkLabel(const QString &name) {
        auto *label = new QLabel;
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: darkred"));
        label->hide();
        return label;
    }

    void addTextField(Panel &panel, const ControlDefinition &control, Rows &rows) {
        auto *field = new QLineEdit;
        field->setObjectName(objectName(control));
        // Displays and inputs are both registered, so showValue() sets the text of either kind.
        fields_[control.id] = field;
        rows.form->addRow(QString::fromStdString(control.label), field);
        if (control.kind == ControlKind::textDisplay) {
            // A display gets no limit, validator or edit hookup, so only the program changes it.
            field->setReadOnly(true);
            return;
        }
        // The field's own limit stops typing at the maximum before the validator is asked.
        field->setMaxLength(static_cast<int>(control.maxLength));
        field->setValidator(new ControlValidator {control, field});
        // Each change reaches the panel at once, so its value follows the field keystroke by
        // keystroke. Capturing the panel by reference holds because the panel owns this view and
        // so outlives its widgets.
        QObject::connect(field, &QLineEdit::textChanged, [&panel, id = control.id](const QString &text) {
            panel.edit(id, text.toUtf8().toStdString());
        });
        // Return in any input field operates the panel's default control, the same one the default
        // button operates.
        if (const auto defaultControl = panel.definition().defaultControl)
            QObject::connect(field, &QLineEdit::returnPressed,
                             [&panel, id = *defaultControl] { operateBusy(panel, id); });
    }

    void addStatus(Panel &, const ControlDefinition &control, Rows &rows) {
        QLabel *label = makeRemarkLabel(objectName(control));
        statuses_[control.id] = label;
        rows.form->addRow(label);
    }

    void addHistory(Panel &, const ControlDefinition &control, Rows &rows) {
        auto *list = new HistoryList {control.maxEntries};
        list->setObjectName(objectName(control));
        histories_.push_back({&control, list});
        rows.form->addRow(QString::fromStdString(control.label), list);
    }

    void addButton(Panel &panel, const ControlDefinition &control, Rows &rows) {
        auto *button = new QPushButton {QString::fromStdString(control.label)};
        button->setObjectName(objectName(control));
        // The optional id compares equal only when a default exists and is this control.
        button->setDefault(panel.definition().defaultControl == control.id);
        QObject::connect(button, &QPushButton::clicked, [&panel, id = control.id] { operateBusy(panel, id); });
        rows.buttons->addWidget(button);
    }

    // The platform's Quit key quits like closing the window: Ctrl+Q where
    // the platform names none.
    void addQuitKey(Panel &panel) {
        const auto close = panel.definition().closeControl;
        if (!close)
            return;
        QKeySequence quit {QKeySequence::Quit};
        if (quit.isEmpty())
            quit = QKeySequence {Qt::CTRL | Qt::Key_Q};
        // Parented to the window, the shortcut works anywhere in the window and is deleted with
        // it.
        auto *quitKey = new QShortcut {quit, window_.get()};
        QObject::connect(quitKey, &QShortcut::activated, [&panel, id = *close] { operateBusy(panel, id); });
    }

    // The definition pointer points into the panel's definition, which outlives the view. It is
    // kept so that showValue() can compare follows and markedBy against each value's control.
    struct History {
        const ControlDefinition *control;
        HistoryList *list;
    };

    // The one widget this view owns directly. Deleting it deletes every layout and widget under
    // it, which is why the maps below hold raw pointers.
    std::unique_ptr<PanelWindow> window_;
    // All owned by the window.
    std::map<int, QLineEdit *> fields_;
    std::map<int, QLabel *> statuses_;
    std::vector<History> histories_;
    QLabel *notice_ = nullptr;
    // Every notice shown so far, in arrival order, none repeated.
    QStringList notices_;
};

} // namespace

// The view builds its window at once, but nothing appears until show().
std::unique_ptr<PanelView> makeWindowView(Panel &panel) { return std::make_unique<WindowView>(panel); }

} // namespace strobelink::runtime
