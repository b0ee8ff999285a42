/*
 * Feeds each register read to the receiver's line decoder and, when the decoder reports a line
 * ended, turns that line into a DecodedString: its times are cast to ProbeTime, and how it was
 * received becomes its ending. finish reports the line still being received when the probe stops.
 */
#include "tools/frame_decoder.h"

namespace strobelink::probe {

namespace {

StringEnd endingOf(link::Reception reception) {
    switch (reception) {
    case link::Reception::complete:
        return StringEnd::terminator;
    case link::Reception::cut:
        return StringEnd::cut;
    case link::Reception::timedOut:
        return StringEnd::senderQuiet;
    }
    // Reached only for a value outside the three cases above; such a value reads as ended by a
    // terminator.
    return StringEnd::terminator;
}

DecodedString fromLine(const link::DecodedLine &line, StringEnd ending) {
    return {std::string{line.text}, std::chrono::duration_cast<ProbeTime>(line.start),
            std::chrono::duration_cast<ProbeTime>(line.end), ending, link::whyPossiblyIncomplete(line)};
}

} // namespace

std::optional<DecodedString> FrameDecoder::onRead(const link::RegisterRead &read) {
    if (decoder_.read(read) != link::LineDecoder::Step::ended)
        return std::nullopt;
    const link::DecodedLine line = decoder_.line();
    return fromLine(line, endingOf(line.reception));
}

std::optional<DecodedString> FrameDecoder::finish(ProbeTime now) {
    if (!decoder_.receiving())
        return std::nullopt;
    DecodedString unfinished = fromLine(decoder_.line(), StringEnd::probeStopped);
    // The decoder's own end is its last read; a string the probe stopped watching ends at the stop
    // instead.
    unfinished.end = now;
    return unfinished;
}

} // namespace strobelink::probe
