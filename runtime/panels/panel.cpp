// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/panels/panel.h"

namespace strobelink::runtime {

// Every text control gets its value entry and every timer control gets a timer here. The timers
// are not started until show().
Panel::Panel(int handle, PanelDefinition definition, const ViewFactory &makeView, Gate gate)
    : handle_(handle), definition_(std::move(definition)), gate_(std::move(gate)) {
    for (const ControlDefinition &control : definition_.controls) {
        if (control.holdsText())
            values_[control.id];
        if (control.kind == ControlKind::timer) {
            auto timer = std::make_unique<QTimer>();
            timer->setTimerType(Qt::PreciseTimer);
            // duration_cast truncates toward zero, so an interval of 1500 microseconds becomes 1
            // ms.
            timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(control.interval));
            // The lambda keeps a reference into definition_'s controls. This holds because timers_
            // is declared after definition_ and so is destroyed first, and because the panel can
            // be neither copied nor moved.
            QObject::connect(timer.get(), &QTimer::timeout, [this, &control] { raise(control, EVENT_TIMER_TICK); });
            timers_.push_back(std::move(timer));
        }
    }
    // The view is made last because the factory is handed the panel itself and may read its
    // definition.
    view_ = makeView(*this);
}

Panel::~Panel() = default;

void Panel::show() {
    // A second show() does nothing, so the view is not shown again and the timers are not
    // restarted, which would reset their phase.
    if (shown_)
        return;
    shown_ = true;
    view_->show();
    for (const auto &timer : timers_)
        timer->start();
}

Result<void> Panel::setValue(int controlId, std::string text) {
    const ControlDefinition *control = definition_.control(controlId);
    if (control == nullptr || !control->holdsText())
        return Failure {"no text control " + std::to_string(controlId)};
    // size() counts bytes, so two-byte UTF-8 characters use up the maximum twice as fast.
    if (text.size() > control->maxLength)
        return Failure {"longer than " + std::to_string(control->maxLength) + " characters"};
    std::string &value = values_[controlId];
    value = std::move(text);
    // The view is given the stored copy, after it is in values_.
    view_->showValue(*control, value);
    return {};
}

const std::string *Panel::value(int controlId) const {
    const auto found = values_.find(controlId);
    return found == values_.end() ? nullptr : &found->second;
}

Result<void> Panel::edit(int controlId, std::string text) {
    const ControlDefinition *control = definition_.control(controlId);
    if (control == nullptr || control->kind != ControlKind::textInput)
        return Failure {"not a text input"};
    // The text moves into values_ only inside map's callback, after accepts() has read it, so the
    // check never sees a moved-from string.
    return control->accepts(text).map([&] { values_[controlId] = std::move(text); });
}

void Panel::operate(int controlId) {
    if (const ControlDefinition *control = definition_.control(controlId))
        raise(*control, EVENT_COMMIT);
}

void Panel::raise(const ControlDefinition &control, int event) {
    // A control without a callback raises nothing, and the gate is not asked either.
    if (control.callback == nullptr)
        return;
    // Only the handle, control id and event carry anything. The remaining arguments are always
    // null and zero.
    const auto call = [&] { control.callback(handle_, control.id, event, nullptr, 0, 0); };
    if (gate_)
        gate_(*this, control, event, call);
    else
        call();
}

} // namespace strobelink::runtime
