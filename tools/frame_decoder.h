// Turns the probe's reads of the link register back into the strings they
// carry, with the receiver's own decoder, so that the two read a wire alike.
#pragma once

#include "link/line_decoder.h"
#include "tools/register_change.h"

#include <optional>
#include <string>

namespace strobelink::probe {

enum class StringEnd {
    terminator,   // a 0 arrived
    cut,          // a 128th character arrived first
    senderQuiet,  // no change for the edge timeout
    probeStopped, // the probe stopped watching first
};

struct DecodedString {
    std::string text;  // the characters, terminator excluded
    ProbeTime start;   // the read that began it
    ProbeTime end;     // the read that ended it, the timeout's expiry or the probe's stop
    StringEnd ending;
    // Why it may not be the string that was sent, as the receiver would say
    // it; empty if it is exactly that.
    std::string doubt;

    bool possiblyIncomplete() const { return !doubt.empty() || ending == StringEnd::probeStopped; }
    bool operator==(const DecodedString &) const = default;
};

class FrameDecoder {
public:
    // Feed every read, the first one at the probe's start: the gaps between
    // reads are what tell whether anything could have gone by unseen.
    std::optional<DecodedString> onRead(const link::RegisterRead &read);

    // The string in flight when the probe stops at `now`, if any.
    std::optional<DecodedString> finish(ProbeTime now);

private:
    link::LineDecoder decoder_;
};

} // namespace strobelink::probe
