// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The program's own main in a test executable that holds it: renamed at link
// time (-Wl,--wrap=main), as the program's start-up reaches it.
#pragma once

extern "C" int __real_main(int argc, char *argv[]);
