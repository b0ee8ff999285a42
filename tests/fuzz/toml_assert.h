// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Forced into the fuzz build. Debian's toml++ is built with gcc and NDEBUG,
// where its internal assumptions compile to nothing; clang would turn them
// into __builtin_assume, and an assumption the fuzzer breaks would make our
// build behave unlike the shipped one. So they check nothing here either.
#pragma once
#define TOML_ASSERT(expr) static_assert(true)
