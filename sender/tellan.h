// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// What Tellan has, for the runtime that calls it and the tests that drive
// it: its global and its callbacks. Its tables of named symbols and of what
// it needs of its panel are declared by runtime.h.
#pragma once

#include "runtime/runtime.h"

// The handle of Tellan's panel, from its load in main to its discard.
extern int panelHandle;

// Sends control 3's text on a commit.
int send(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Ends the event loop on a commit.
int quit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
