// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// Feeds arbitrary bytes to the panel file loader, then walks whatever panel
// it accepted and checks the promises the loader makes about it.
#include "runtime/panel_file/panel_file.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace strobelink::runtime;
using strobelink::Result;

// Stub callbacks: the loader resolves callback names through `symbols`, and `walk` checks by
// address that any callback it set is one of these three.
int send(int, int, int, void *, int, int) { return 0; }
int quit(int, int, int, void *, int, int) { return 0; }
int check(int, int, int, void *, int, int) { return 0; }

constexpr NamedSymbol symbols[] = {{"send", send}, {"quit", quit}, {"check", check}};

// Aborting makes the fuzzer record the input that broke a promise as a crash.
[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "panel file loader broke a promise: %s\n", what);
    std::abort();
}

void expect(bool holds, const char *what) {
    if (!holds)
        broken(what);
}

// Long enough to hit any max_length the loader accepts, plus one.
const std::string &filler() {
    // Static, so the 1,048,577 bytes are built once per process and not once per input.
    static const std::string text((1 << 20) + 1, 'x');
    return text;
}

void probeRefusal(const ControlDefinition &control) {
    // Results are read so a dangling or garbage one shows under ASan.
    std::size_t total = 0;
    // The probes are empty text, plain text, a tab, DEL, bytes above 0x7F and an embedded NUL; the
    // length of 4 keeps the NUL inside the view.
    for (std::string_view text :
         {std::string_view {}, std::string_view {"Hi"}, std::string_view {"tab\there"}, std::string_view {"\x7f"},
          std::string_view {"\xc3\xa9t\xc3\xa9"}, std::string_view {"\0nul", 4}}) {
        if (auto accepted = control.accepts(text); !accepted)
            total += accepted.error().size();
    }
    (void)total;

    if (control.holdsText()) {
        const std::size_t length = control.maxLength;
        // The bound leaves the filler at least one byte longer than maxLength, so the over-length
        // substr below is really one byte longer and not clamped.
        expect(length >= 1 && length <= filler().size() - 1, "max_length out of range");
        expect(control.accepts(std::string_view {filler()}.substr(0, length)).has_value(),
               "refused text of exactly max_length");
        // With maxLength 127, for example, 127 x's must be accepted and 128 refused.
        expect(!control.accepts(std::string_view {filler()}.substr(0, length + 1)), "took text longer than max_length");
    }
    if (control.charset == Charset::printableAscii) {
        // 0x1F and 0x80 lie just below and just above the printable range.
        expect(!control.accepts("a\x1f"), "printable-ascii took a control byte");
        expect(!control.accepts("\x80"), "printable-ascii took a high byte");
    }
}

void walk(const PanelDefinition &panel, int panelId) {
    expect(panel.id == panelId, "returned a panel other than the one asked for");
    std::size_t touched = panel.title.size();

    std::set<int> ids;
    for (const ControlDefinition &control : panel.controls) {
        expect(control.id >= 0, "negative control id");
        expect(ids.insert(control.id).second, "control id used twice");
        // control(id) must return the element inside panel.controls itself, not a copy.
        expect(panel.control(control.id) == &control, "control(id) does not find the control");
        touched += control.label.size();

        const bool isText = control.kind == ControlKind::textInput || control.kind == ControlKind::textDisplay;
        const bool isTimer = control.kind == ControlKind::timer;
        if (control.callback != nullptr)
            expect(control.callback == send || control.callback == quit || control.callback == check,
                   "callback is not one of the program's");
        if (control.kind == ControlKind::button || isTimer)
            expect(control.callback != nullptr, "button or timer without a callback");
        if (!isText)
            expect(control.maxLength == 0 && control.charset == Charset::any,
                   "text settings on a control that is not text");
        if (isTimer)
            expect(control.interval.count() >= 1000 && control.interval.count() <= 86'400'000'000LL,
                   "timer interval out of range");
        else
            expect(control.interval.count() == 0, "interval on a control that is not a timer");
        probeRefusal(control);
    }
    // Ids that no control has must give nullptr; an id such as INT_MAX is skipped when a control
    // really uses it.
    for (int missing : {-1, INT_MAX, INT_MIN})
        if (!ids.contains(missing))
            expect(panel.control(missing) == nullptr, "control() found an id no control has");

    // Each of these is an optional id; when present, it must name a button on the same panel.
    for (const auto &operable : {panel.defaultControl, panel.closeControl}) {
        if (!operable)
            continue;
        const ControlDefinition *control = panel.control(*operable);
        expect(control != nullptr && control->kind == ControlKind::button, "default or close control is not a button");
    }
    (void)touched;
}

void load(std::string_view text, int panelId) {
    const Result<PanelDefinition> result = parsePanelFile(text, panelId, symbols);
    // A parse that succeeds is walked; a failed one must still carry a non-empty reason.
    if (result)
        walk(*result, panelId);
    else
        expect(!result.error().empty(), "no panel and no reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text {reinterpret_cast<const char *>(data), size};
    load(text, 1);
    // Our panel files all use id 1; the first byte picks one more id to look
    // up, so files whose panels have other ids get parsed in full too.
    if (size > 0) {
        static constexpr int others[] = {0, 2, 3, 7, 255, INT_MAX, -1};
        // The first byte modulo 7 picks the index into `others`: a first byte of 9 gives index 2,
        // so panel id 3.
        load(text, others[data[0] % std::size(others)]);
    }
    return 0;
}
