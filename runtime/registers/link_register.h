// The byte behind the parallel port's data register, whatever provides it:
// one backend a file beside this one.
#pragma once

#include <cstdint>

namespace strobelink::runtime {

class LinkRegister {
public:
    virtual ~LinkRegister() = default;
    virtual std::uint8_t read() = 0;
    // Must be safe to call from a signal handler: the runtime uses it to put
    // the lines back at rest when the program dies.
    virtual void write(std::uint8_t value) = 0;
};

} // namespace strobelink::runtime
