// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// A clock for tests: it stands still until slept on or advanced.
#pragma once

#include "runtime/clock/clock.h"

namespace strobelink::testing {

class VirtualClock final : public runtime::Clock {
public:
    runtime::Duration now() const override { return now_; }
    void sleepFor(runtime::Duration period) override { now_ += period; }
    void advance(runtime::Duration period) { now_ += period; }

private:
    runtime::Duration now_ {};
};

} // namespace strobelink::testing
