// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Harkel: watches the strobe link on a timer and shows each line it brings.
#include "link/link.h"
#include "runtime/runtime.h"

#include <string>

namespace {

constexpr int panelId = 1;
constexpr int textControl = 3;
constexpr int remarkControl = 6;

// What Harkel keeps from tick to tick: the decoder follows the register
// across ticks, and lines are numbered from the first shown.
struct Watch {
    strobelink::link::LineDecoder decoder;
    int linesShown = 0;
};

Watch &watch() {
    static Watch kept;
    return kept;
}

} // namespace

// Forgets every tick so far: Harkel as it starts. For a test that runs one
// Harkel after another in the same process.
void startWatch() { watch() = Watch{}; }

int panelHandle = -1;
signed char portSample = 0;
char receivedText[strobelink::link::textBufferSize];

int check(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int quit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

std::span<const NamedSymbol> programSymbols() {
    static constexpr NamedSymbol symbols[] = {{"check", check}, {"quit", quit}};
    return symbols;
}

int main(int /*argc*/, char *argv[]) {
    if (InitCVIRTEEx(nullptr, argv, nullptr) == 0)
        return -1;
    panelHandle = LoadPanel(0, "Harkel.uir", panelId);
    if (panelHandle < 0)
        return -1;
    DisplayPanel(panelHandle);
    RunUserInterface();
    DiscardPanel(panelHandle);
    return 0;
}

int check(int, int, int event, void *, int, int) {
    using namespace strobelink::link;
    if (event != EVENT_TIMER_TICK)
        return 0;
    Watch &kept = watch();
    const Look look = receiveLine(kept.decoder, receivedText);
    portSample = static_cast<signed char>(look.firstRead);
    if (!look.line)
        return 0;
    // Unfinished: Harkel was asked to quit in the middle of the line.
    const bool stoppedEarly = look.line->ending == LineEnd::unfinished;
    ++kept.linesShown;
    SetCtrlVal(panelHandle, textControl, receivedText);
    std::string reasons = remarkOn(*look.line);
    if (stoppedEarly)
        reasons += (reasons.empty() ? "" : "; ") + std::string{"Harkel stopped before its end"};
    // Whole, every reason: the status control holds the longest remark.
    const std::string remark =
        reasons.empty() ? "" : "line " + std::to_string(kept.linesShown) + " may be incomplete: " + reasons;
    SetCtrlVal(panelHandle, remarkControl, remark.c_str());
    if (!stoppedEarly)
        Delay(receiverPauseSeconds);
    return 0;
}

int quit(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT)
        QuitUserInterface(0);
    return 0;
}
