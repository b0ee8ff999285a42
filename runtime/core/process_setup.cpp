// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/core/process_setup.h"

#include "runtime/registers/claim_deadline.h"

#include <sys/prctl.h>

namespace strobelink::runtime {

Result<void> setUpProcess() {
    // The kernel lets a sleep run up to 50 us late by default; every hold on
    // the link is a sleep, and their lateness adds up over a line.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A claim of the real port that the kernel makes wait is given up at a
    // deadline by a signal whose handler does nothing.
    return installClaimDeadlineHandler();
}

} // namespace strobelink::runtime
