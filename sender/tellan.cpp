// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Tellan: sends the line typed into its panel over the strobe link.
#include "sender/tellan.h"

#include "link/link.h"

namespace {

constexpr int panelId = 1;
constexpr int textControl = 3;

} // namespace

int panelHandle = -1;

std::span<const NamedSymbol> programSymbols() {
    static constexpr NamedSymbol symbols[] = {{"send", send}, {"quit", quit}};
    return symbols;
}

// What Tellan relies on in its panel; the runtime refuses a panel without it.
std::span<const ControlNeed> programControls() {
    static constexpr ControlNeed needs[] = {
        // send's buffer holds the longest text the control gives, and no more.
        {panelId, textControl, CONTROL_TEXT_READ, strobelink::link::textBufferSize - 1, nullptr},
        {panelId, 0, CONTROL_DEFAULT, 0, send},
        {panelId, 0, CONTROL_CLOSE, 0, quit},
    };
    return needs;
}

int main(int /*argc*/, char *argv[]) {
    if (InitCVIRTEEx(nullptr, argv, nullptr) == 0)
        return -1;
    panelHandle = LoadPanel(0, "Tellan.uir", panelId);
    if (panelHandle < 0)
        return -1;
    DisplayPanel(panelHandle);
    RunUserInterface();
    DiscardPanel(panelHandle);
    return 0;
}

int send(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT)
        return 0;
    // The panel file caps the text control at 127 characters.
    char textBuffer[strobelink::link::textBufferSize] = {};
    GetCtrlVal(panelHandle, textControl, textBuffer);
    strobelink::link::sendLine(textBuffer);
    return 0;
}

int quit(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT)
        QuitUserInterface(0);
    return 0;
}
