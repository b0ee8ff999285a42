// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The runtime's C-style calls, on the engine of this process.
#include "runtime/runtime.h"

#include "runtime/core/engine.h"
#include "runtime/registers/port_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

using namespace strobelink::runtime;

namespace {

struct ErrorWords {
    RuntimeError code;
    const char *words;
};

// The words of each code: one row a code, in the order of runtime.h.
constexpr std::array errorWords {
    ErrorWords {RUNTIME_ERROR_NOT_INITIALISED, "the runtime is not initialised"},
    ErrorWords {RUNTIME_ERROR_NO_SUCH_PANEL, "no panel has this handle"},
    ErrorWords {RUNTIME_ERROR_NO_SUCH_CONTROL, "the panel has no control with this id"},
    ErrorWords {RUNTIME_ERROR_VALUE_REFUSED, "the control refuses the value: longer than its maximum length"},
    ErrorWords {RUNTIME_ERROR_NO_SUCH_PORT, "no port at this address"},
    ErrorWords {RUNTIME_ERROR_NULL_ARGUMENT, "a pointer the call needs is null"},
    ErrorWords {RUNTIME_ERROR_PANEL_FILE, "the panel file cannot be loaded"},
    ErrorWords {RUNTIME_ERROR_WRONG_CONTROL_KIND, "the control is not of the kind the call needs"},
    ErrorWords {RUNTIME_ERROR_PANEL_LACKS_CONTROL, "the panel lacks a control the program needs"},
};

// Every code has its row, in order from -1: a code added to runtime.h (below
// the last, which this names) without its words does not build.
constexpr RuntimeError lowestCode = RUNTIME_ERROR_PANEL_LACKS_CONTROL;
constexpr bool everyCodeHasItsWords() {
    for (std::size_t i = 0; i < errorWords.size(); ++i)
        if (errorWords[i].code != -static_cast<int>(i + 1))
            return false;
    return errorWords.size() == static_cast<std::size_t>(-lowestCode);
}
static_assert(everyCodeHasItsWords(), "a code of RuntimeError without its row, or out of order");

// Returns `code`, having said on the debug line which call failed and why.
int failed(const char *call, RuntimeError code) {
    if (Engine *e = engine())
        e->say(Engine::Reach::debugging, std::string {call} + ": " + RuntimeErrorString(code));
    return code;
}

// The panel behind a handle, or null with the error code to return.
Panel *findPanel(int panel, RuntimeError &error) {
    Engine *e = engine();
    Panel *found = e != nullptr ? e->panel(panel) : nullptr;
    error = e == nullptr ? RUNTIME_ERROR_NOT_INITIALISED : RUNTIME_ERROR_NO_SUCH_PANEL;
    return found;
}

// Why a control of a panel holds no value: not there, or not a text control.
RuntimeError valueless(const Panel &panel, int control) {
    return panel.definition().control(control) == nullptr ? RUNTIME_ERROR_NO_SUCH_CONTROL
                                                          : RUNTIME_ERROR_WRONG_CONTROL_KIND;
}

// A control's value not read or not set is a line lost or a remark unsaid:
// the call fails, as ever, and the runtime says so once on standard error as
// well, with the code's words or the panel's own reason.
int heard(const char *call, int panel, int control, RuntimeError code, const std::string &reason = {}) {
    if (Engine *e = engine())
        e->say(Engine::Reach::once, std::string {call} + " on control " + std::to_string(control) + " of panel " +
                                        std::to_string(panel) +
                                        " failed: " + (reason.empty() ? RuntimeErrorString(code) : reason));
    return code;
}

// The panel of the text control a value call names, with the caller's
// buffer or text there; else null, and `failure` the code the call returns.
Panel *valueHolder(const char *call, int panel, int control, const void *pointer, int &failure) {
    RuntimeError error {};
    Panel *p = findPanel(panel, error);
    if (p != nullptr && pointer == nullptr)
        error = RUNTIME_ERROR_NULL_ARGUMENT;
    else if (p != nullptr && p->value(control) == nullptr)
        error = valueless(*p, control);
    else if (p != nullptr)
        return p;
    failure = heard(call, panel, control, error);
    return nullptr;
}

} // namespace

const char *RuntimeErrorString(int code) {
    const auto *found =
        std::ranges::find_if(errorWords, [code](const ErrorWords &entry) { return entry.code == code; });
    return found != errorWords.end() ? found->words : "not an error code of the runtime";
}

int LoadPanel(int /*parent*/, const char *fileName, int panelId) {
    Engine *e = engine();
    if (e == nullptr)
        return failed("LoadPanel", RUNTIME_ERROR_NOT_INITIALISED);
    if (fileName == nullptr)
        return failed("LoadPanel", RUNTIME_ERROR_NULL_ARGUMENT);
    // A file refused has been said on the debug line already, with why.
    return e->loadPanel(fileName, panelId);
}

int DisplayPanel(int panel) {
    Engine *e = engine();
    if (e == nullptr)
        return failed("DisplayPanel", RUNTIME_ERROR_NOT_INITIALISED);
    return e->displayPanel(panel) ? 0 : failed("DisplayPanel", RUNTIME_ERROR_NO_SUCH_PANEL);
}

int DiscardPanel(int panel) {
    Engine *e = engine();
    if (e == nullptr)
        return failed("DiscardPanel", RUNTIME_ERROR_NOT_INITIALISED);
    return e->discardPanel(panel) ? 0 : failed("DiscardPanel", RUNTIME_ERROR_NO_SUCH_PANEL);
}

int RunUserInterface(void) {
    Engine *e = engine();
    return e == nullptr ? failed("RunUserInterface", RUNTIME_ERROR_NOT_INITIALISED) : e->run();
}

int QuitUserInterface(int code) {
    Engine *e = engine();
    if (e == nullptr)
        return failed("QuitUserInterface", RUNTIME_ERROR_NOT_INITIALISED);
    e->quit(code);
    return 0;
}

int QuitPending(void) {
    Engine *e = engine();
    return e != nullptr && e->quitPending() ? 1 : 0;
}

int GetCtrlVal(int panel, int control, char *buffer) {
    int failure = 0;
    Panel *p = valueHolder("GetCtrlVal", panel, control, buffer, failure);
    if (p == nullptr)
        return failure;
    // The panel keeps every value within the control's maximum length, which
    // is what the caller's buffer holds.
    const std::string &value = *p->value(control);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 0;
}

int SetCtrlVal(int panel, int control, const char *text) {
    int failure = 0;
    Panel *p = valueHolder("SetCtrlVal", panel, control, text, failure);
    if (p == nullptr)
        return failure;
    const strobelink::Result<void> set = p->setValue(control, text);
    return set ? 0 : heard("SetCtrlVal", panel, control, RUNTIME_ERROR_VALUE_REFUSED, set.error());
}

void Delay(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    const auto period = std::chrono::duration_cast<Duration>(std::chrono::duration<double> {seconds});
    if (Engine *e = engine())
        e->clock().sleepFor(period);
    else
        MonotonicClock {}.sleepFor(period);
}

long long ClockNanoseconds(void) {
    Engine *e = engine();
    const Duration now = e != nullptr ? e->clock().now() : MonotonicClock {}.now();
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
        return failed("SetPortValueAtExit", RUNTIME_ERROR_NOT_INITIALISED);
    if (portAddress != lpt1DataAddress)
        return failed("SetPortValueAtExit", RUNTIME_ERROR_NO_SUCH_PORT);
    e->setRegisterRestValue(static_cast<std::uint8_t>(value & 0xFF));
    return 0;
}
