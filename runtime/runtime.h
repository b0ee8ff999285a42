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

// Returns 0 on failure and non-zero on success; once it has succeeded,
// later calls return non-zero at once.
int InitCVIRTEEx(void *instance, char *argv[], void *reserved);

// Returns a panel handle (0 or more), or a negative value on failure.
int LoadPanel(int parent, const char *fileName, int panelId);
int DisplayPanel(int panel);
int DiscardPanel(int panel);

// Runs the event loop until a callback calls QuitUserInterface; returns
// the code it was given.
int RunUserInterface(void);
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
// hold the control's maximum length plus one.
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
// program ends, however it ends (a stop signal or a crash included): the
// level at which whoever reads the port expects nothing. Without it a port
// keeps what was last written. Returns 0, or a negative value for a port
// that is not there.
int SetPortValueAtExit(int portAddress, int value);
