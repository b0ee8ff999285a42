// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The data register of a real parallel port, through libieee1284. The port
// is claimed around each access only, in turns our programs take (port_turn),
// so that a sender and a receiver on one PC can both use it.
#pragma once

#include "runtime/registers/link_register.h"
#include "runtime/registers/parport/port_turn.h"
#include "runtime/result.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace strobelink::runtime {

struct ParportRequest {
    std::string name;       // empty: the port at the classic LPT1 base address
    bool dataInput = false; // lines turned to input, for a receiver on a second PC
};

// Port settings that choose a parallel port start with this.
inline constexpr std::string_view parportSettingPrefix = "parport";
// A port setting ending so turns a port's data lines to input.
inline constexpr std::string_view parportInputSuffix = ":input";

// Parses "parport", "parport:<name>", "parport:input", "parport:<name>:input".
Result<ParportRequest> parseParportRequest(std::string_view portSetting);

class ParportRegister final : public LinkRegister {
public:
    // Finds the port among those the kernel's drivers list and claims it
    // once, to see that it can be had.
    static Result<std::unique_ptr<ParportRegister>> open(const ParportRequest &request);

    struct Library; // libieee1284's port list and the opened port in it
    ParportRegister(std::unique_ptr<Library> library, PortTurn turn, bool dataInput);
    ~ParportRegister() override;
    ParportRegister(const ParportRegister &) = delete;
    ParportRegister &operator=(const ParportRegister &) = delete;

    // A read that cannot get the port returns what the last one read, so
    // that a port held elsewhere looks like a quiet line, not like data.
    std::uint8_t read() override;
    // A write that cannot get the port is lost, and fails saying why.
    Result<void> write(std::uint8_t value) override;
    // Claims the port only if it is free at once; never libieee1284, which
    // may allocate, nor /proc read through a stream.
    void restFromSignalHandler(std::uint8_t restValue) noexcept override;

private:
    // Waits up to `patience` for a port another program holds.
    Result<void> claim(std::chrono::nanoseconds patience);
    void release();

    std::unique_ptr<Library> library_;
    PortTurn turn_;
    bool dataInput_;
    std::atomic<bool> claimed_ {false}; // read by a signal handler
    std::uint8_t lastRead_;
};

} // namespace strobelink::runtime
