// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Harkel: watches the strobe link on a timer and shows each line it brings.
#include "receiver/harkel.h"

#include "link/link.h"

#include <string>

namespace {

constexpr int panelId = 1;
constexpr int textControl = 3;
constexpr int remarkControl = 6;
// What the remark control must hold: Harkel's longest remark, every reason
// at once, is about 320 characters.
constexpr std::size_t remarkLength = 400;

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

int panelHandle = -1;
signed char portSample = 0;
char receivedText[strobelink::link::textBufferSize];

std::span<const NamedSymbol> programSymbols() {
    static constexpr NamedSymbol symbols[] = {{"check", check}, {"quit", quit}};
    return symbols;
}

// What Harkel relies on in its panel; the runtime refuses a panel without it.
std::span<const ControlNeed> programControls() {
    static constexpr ControlNeed needs[] = {
        {panelId, textControl, CONTROL_TEXT_SHOWN, strobelink::link::textBufferSize - 1, nullptr},
        {panelId, remarkControl, CONTROL_REMARK, remarkLength, nullptr},
        {panelId, 0, CONTROL_TIMER, 0, check},
        {panelId, 0, CONTROL_CLOSE, 0, quit},
    };
    return needs;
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
        reasons += (reasons.empty() ? "" : "; ") + std::string {"Harkel stopped before its end"};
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
