// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A loaded panel: its controls' values and timers, the view that shows it,
// and the calls into the program's callbacks.
#pragma once

#include "runtime/panel_file/panel_definition.h"
#include "runtime/panels/panel_view.h"
#include "runtime/result.h"

#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace strobelink::runtime {

class Panel {
public:
    using ViewFactory = std::function<std::unique_ptr<PanelView>(Panel &)>;
    // Stands between an event and the program's callback: calls `callback`
    // now, or decides that it must not run (the program is quitting, or
    // another callback is running). Without one, every event is called.
    using Gate = std::function<void(Panel &panel, const ControlDefinition &control, int event,
                                    const std::function<void()> &callback)>;

    Panel(int handle, PanelDefinition definition, const ViewFactory &makeView, Gate gate = {});
    ~Panel();
    Panel(const Panel &) = delete;
    Panel &operator=(const Panel &) = delete;

    const PanelDefinition &definition() const { return definition_; }

    void show();
    // From the program. Fails for a control that holds no text, and for text
    // longer than the control's maximum, which a reader's buffer is sized by.
    Result<void> setValue(int control, std::string text);
    // Null for a control that holds no text.
    const std::string *value(int control) const;

    // From the user, through the view. An edit the control refuses is
    // dropped, and the reason returned.
    Result<void> edit(int control, std::string text);
    // The runtime's word to the user, shown by the view apart from the controls.
    void showNotice(const std::string &text) { view_->showNotice(text); }
    // Raises a commit event on a control, as if the user operated it.
    void operate(int control);

private:
    void raise(const ControlDefinition &control, int event);

    int handle_;
    PanelDefinition definition_;
    Gate gate_;
    std::map<int, std::string> values_;
    std::vector<std::unique_ptr<QTimer>> timers_;
    std::unique_ptr<PanelView> view_;
    bool shown_ = false;
};

} // namespace strobelink::runtime
