// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// What Harkel has, for the runtime that calls it and the tests that drive
// it: its globals and its callbacks. Its tables of named symbols and of what
// it needs of its panel are declared by runtime.h.
#pragma once

#include "link/link.h"
#include "runtime/runtime.h"

// The handle of Harkel's panel, from its load in main to its discard.
extern int panelHandle;
// The register as the latest tick that sampled it found it.
extern signed char portSample;
// The line being received, and afterwards the last one received.
extern char receivedText[strobelink::link::textBufferSize];

// On a timer tick: samples the register and receives and shows a line.
int check(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Ends the event loop on a commit.
int quit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
