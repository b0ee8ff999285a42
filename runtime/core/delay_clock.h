// The clock Delay sleeps on, for code on the runtime that bounds a wait or
// stamps a read: monotonic in a program, the virtual clock of a test's
// runtime under test, so that both see the same time.
#pragma once

#include "runtime/clock/clock.h"

namespace strobelink::runtime {

Duration delayClockNow();

} // namespace strobelink::runtime
