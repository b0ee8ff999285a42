// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The runtime's C-style calls, on the engine of this process.
#include "runtime/runtime.h"

#include "runtime/core/engine.h"
#include "runtime/registers/port_map.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace strobelink::runtime;

namespace {

// Error codes, as negative results.
constexpr int notInitialised = -1;
constexpr int noSuchPanel = -2;
constexpr int noSuchControl = -3;
constexpr int valueRefused = -4; // longer than the control's maximum length
constexpr int noSuchPort = -5;

// The panel behind a handle, or null with the error code to return.
Panel *findPanel(int panel, int &error) {
    Engine *e = engine();
    Panel *found = e != nullptr ? e->panel(panel) : nullptr;
    error = e == nullptr ? notInitialised : noSuchPanel;
    return found;
}

// A control's value not read or not set is a line lost or a remark unsaid:
// the call fails, as ever, and the runtime says so once as well.
int heard(const char *call, int panel, int control, int error, const std::string &why) {
    if (Engine *e = engine())
        e->sayOnce(std::string{call} + " on control " + std::to_string(control) + " of panel " + std::to_string(panel) +
                   " failed: " + why);
    return error;
}

} // namespace

int LoadPanel(int /*parent*/, const char *fileName, int panelId) {
    Engine *e = engine();
    if (e == nullptr || fileName == nullptr)
        return notInitialised;
    return e->loadPanel(fileName, panelId);
}

int DisplayPanel(int panel) {
    Engine *e = engine();
    if (e == nullptr)
        return notInitialised;
    return e->displayPanel(panel) ? 0 : noSuchPanel;
}

int DiscardPanel(int panel) {
    Engine *e = engine();
    if (e == nullptr)
        return notInitialised;
    return e->discardPanel(panel) ? 0 : noSuchPanel;
}

int RunUserInterface(void) {
    Engine *e = engine();
    return e == nullptr ? notInitialised : e->run();
}

int QuitUserInterface(int code) {
    Engine *e = engine();
    if (e == nullptr)
        return notInitialised;
    e->quit(code);
    return 0;
}

int QuitPending(void) {
    Engine *e = engine();
    return e != nullptr && e->quitPending() ? 1 : 0;
}

int GetCtrlVal(int panel, int control, char *buffer) {
    int error = 0;
    Panel *p = findPanel(panel, error);
    if (p == nullptr)
        return heard("GetCtrlVal", panel, control, error, "no such panel");
    const std::string *value = p->value(control);
    if (value == nullptr || buffer == nullptr)
        return heard("GetCtrlVal", panel, control, noSuchControl,
                     buffer == nullptr ? "no buffer" : "no text control of that id");
    // The panel keeps every value within the control's maximum length, which
    // is what the caller's buffer holds.
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return 0;
}

int SetCtrlVal(int panel, int control, const char *text) {
    int error = 0;
    Panel *p = findPanel(panel, error);
    if (p == nullptr)
        return heard("SetCtrlVal", panel, control, error, "no such panel");
    if (text == nullptr)
        return heard("SetCtrlVal", panel, control, noSuchControl, "no text");
    const strobelink::Result<void> set = p->setValue(control, text);
    return set ? 0
               : heard("SetCtrlVal", panel, control, p->value(control) == nullptr ? noSuchControl : valueRefused,
                       set.error());
}

void Delay(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    const auto period = std::chrono::duration_cast<Duration>(std::chrono::duration<double>{seconds});
    if (Engine *e = engine())
        e->clock().sleepFor(period);
    else
        MonotonicClock{}.sleepFor(period);
}

long long ClockNanoseconds(void) {
    Engine *e = engine();
    const Duration now = e != nullptr ? e->clock().now() : MonotonicClock{}.now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

int CVI_inp(int portAddress) {
    Engine *e = engine();
    if (e == nullptr || portAddress != lpt1DataAddress)
        return floatingBusValue;
    return e->readRegister();
}

int CVI_outp(int portAddress, int value) {
    Engine *e = engine();
    if (e != nullptr && portAddress == lpt1DataAddress)
        e->writeRegister(static_cast<std::uint8_t>(value & 0xFF));
    return value & 0xFF;
}

int SetPortValueAtExit(int portAddress, int value) {
    Engine *e = engine();
    if (e == nullptr)
        return notInitialised;
    if (portAddress != lpt1DataAddress)
        return noSuchPort;
    e->setRegisterValueAtExit(static_cast<std::uint8_t>(value & 0xFF));
    return 0;
}
