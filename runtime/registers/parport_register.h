// The data register of a real parallel port, through libieee1284.
#pragma once

#include "runtime/registers/link_register.h"
#include "runtime/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace strobelink::runtime {

struct ParportRequest {
    std::string name;      // empty: the port at the classic LPT1 base address
    bool dataInput = false; // lines turned to input, for a receiver on a second PC
};

// Port settings that choose a parallel port start with this.
inline constexpr std::string_view parportSettingPrefix = "parport";

// Parses "parport", "parport:<name>", "parport:input", "parport:<name>:input".
Result<ParportRequest> parseParportRequest(std::string_view portSetting);

class ParportRegister final : public LinkRegister {
public:
    // Claims the port for the register's lifetime; fails if the port is not
    // there or cannot be claimed.
    static Result<std::unique_ptr<ParportRegister>> open(const ParportRequest &request);
    struct Claim; // the library's port list and the claimed port in it
    explicit ParportRegister(std::unique_ptr<Claim> claim);
    ~ParportRegister() override;
    ParportRegister(const ParportRegister &) = delete;
    ParportRegister &operator=(const ParportRegister &) = delete;

    std::uint8_t read() override;
    void write(std::uint8_t value) override;

private:
    std::unique_ptr<Claim> claim_;
};

} // namespace strobelink::runtime
