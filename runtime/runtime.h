// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The run-time layer the programs are written against: start-up, panels,
// the event loop, timing and port access, with C-style signatures.
#pragma once

#include <cstddef>
#include <span>

// Event codes a callback receives.
inline constexpr int EVENT_COMMIT = 1;      // the user operated a control
inline constexpr int EVENT_TIMER_TICK = 15; // a timer control ticked

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// One entry of a program's table of named symbols: a callback under the name
// a panel file uses for it.
struct NamedSymbol {
    const char *name;
    CtrlCallbackPtr callback;
};

// Each program defines its table; start-up hands it to the runtime.
std::span<const NamedSymbol> programSymbols();

// What a call that returns an int gives back when it fails: a negative
// value, one of these, unless the call says otherwise (InitCVIRTEEx returns
// 0). Each has its words from RuntimeErrorString; with STROBELINK_DEBUG=1
// the runtime prints them on standard error as a call fails.
enum RuntimeError {
    // InitCVIRTEEx has not succeeded in this process: there is no runtime to
    // call.
    RUNTIME_ERROR_NOT_INITIALISED = -1,
    // No panel has this handle: it was never loaded, or has been discarded.
    RUNTIME_ERROR_NO_SUCH_PANEL = -2,
    // The panel has no control with this id.
    RUNTIME_ERROR_NO_SUCH_CONTROL = -3,
    // The control refuses the value: longer than the control's maximum length.
    RUNTIME_ERROR_VALUE_REFUSED = -4,
    // No port at this address reaches anything.
    RUNTIME_ERROR_NO_SUCH_PORT = -5,
    // A pointer the call needs (a file name, a buffer, a text) is null.
    RUNTIME_ERROR_NULL_ARGUMENT = -6,
    // The panel file was not found, could not be read, or is not a panel
    // file the runtime accepts; the debug line says which and where.
    RUNTIME_ERROR_PANEL_FILE = -7,
    // The control is on the panel but not of the kind the call needs: a
    // value asked of a button, say.
    RUNTIME_ERROR_WRONG_CONTROL_KIND = -8,
    // The panel lacks a control the program needs (one that the program
    // names, or of the kind it expects there).
    RUNTIME_ERROR_PANEL_LACKS_CONTROL = -9,
};

// The words for a code of RuntimeError, without a final full stop; for any
// other value, words that say it is no code of the runtime. Never null.
const char *RuntimeErrorString(int code);

// What a program does with a control of a panel it loads.
enum ControlUse {
    CONTROL_TEXT_READ,  // the user types a text; GetCtrlVal copies it into a buffer of length + 1
    CONTROL_TEXT_SHOWN, // the program shows texts of up to length characters with SetCtrlVal
    CONTROL_REMARK,     // the program sets a remark of up to length characters, shown apart
    CONTROL_TIMER,      // its ticks call callback
    CONTROL_DEFAULT,    // Enter, or a line on the console, operates it and calls callback
    CONTROL_CLOSE,      // closing the window, end of input or a stop signal operates it and calls callback
};

// One entry of a program's table of what it relies on in its panels.
struct ControlNeed {
    int panelId;
    int control; // its id, or 0 for a control the program knows only by its callback
    ControlUse use;
    std::size_t length;       // texts: the longest the program reads or sets
    CtrlCallbackPtr callback; // the callback it must call, or null
};

// Each program defines its table; LoadPanel refuses (a negative handle) a
// panel that lacks what it lists for that panel.
std::span<const ControlNeed> programControls();

// Returns 0 on failure and non-zero on success; once it has succeeded,
// later calls return non-zero at once.
int InitCVIRTEEx(void *instance, char *argv[], void *reserved);

// Returns a panel handle (0 or more), or a RuntimeError.
int LoadPanel(int parent, const char *fileName, int panelId);
// Each returns 0, or a RuntimeError.
int DisplayPanel(int panel);
int DiscardPanel(int panel);

// Runs the event loop until a callback calls QuitUserInterface; returns
// the code it was given, or a RuntimeError.
int RunUserInterface(void);
// Returns 0, or a RuntimeError.
int QuitUserInterface(int code);
// Non-zero once the program has been asked to quit (a stop signal, or the
// user closing or quitting its window) and the event loop has not ended
// yet. A callback that may run long calls it now and then and, when it is
// non-zero, ends its work early: no other callback runs after it.
int QuitPending(void);

// The longest text a string control holds: the longest line the link
// carries. A panel file that asks for more is refused, so a buffer of this
// plus one holds whatever GetCtrlVal copies.
inline constexpr std::size_t CTRL_TEXT_MAX_LENGTH = 127;
// The longest text a status control holds: a remark with all its reasons,
// which is the runtime's to show whole, not a line from the link.
inline constexpr std::size_t CTRL_STATUS_MAX_LENGTH = 1023;

// Copies a string control's text, NUL-terminated, into buffer, which must
// hold the control's maximum length plus one. Each returns 0, or a
// RuntimeError.
int GetCtrlVal(int panel, int control, char *buffer);
int SetCtrlVal(int panel, int control, const char *text);

void Delay(double seconds);
// The time on the clock Delay sleeps on, in nanoseconds from an arbitrary
// start: what code on the runtime bounds a wait or stamps a read with, so
// that its time and its sleeps agree.
long long ClockNanoseconds(void);

// Byte access to I/O ports: the low 8 bits of the value.
int CVI_inp(int portAddress);
int CVI_outp(int portAddress, int value);
// What the runtime leaves on a port that the program has written when the
// program ends, however it ends (a stop signal or a crash included): its
// rest value, at which whoever reads the port expects nothing. Without it a port
// keeps what was last written. Returns 0, or a RuntimeError.
int SetPortValueAtExit(int portAddress, int value);
