/*
 * Finds a parallel port through libieee1284, by name or else by base address 0x378, then opens it,
 * claims it and turns its data lines; the register then reads and writes the data byte. A Claim
 * records each step that succeeded, so its destructor undoes just those when open fails partway or
 * the register is destroyed. parseParportRequest turns the port setting into the name and input
 * flag that open uses.
 */
#include "runtime/registers/parport_register.h"

#include "runtime/port_map.h"

#include <ieee1284.h>

namespace strobelink::runtime {

namespace {

constexpr std::string_view inputSuffix = ":input";

} // namespace

// Undoes, in reverse, as much of listing, opening and claiming as was done.
struct ParportRegister::Claim {
    parport_list list{};
    bool listed = false;
    parport *port = nullptr;
    bool opened = false;
    bool claimed = false;

    Claim() = default;
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;
    // Release before close, and close before freeing the list, because port points into that list.
    ~Claim() {
        if (claimed)
            ieee1284_release(port);
        if (opened)
            ieee1284_close(port);
        if (listed)
            ieee1284_free_ports(&list);
    }
};

// Example: "parport:lp1:input" loses its prefix (":lp1:input"), then its suffix (":lp1"), giving
// name "lp1" and dataInput true. "parport:" leaves ":" of size 1, and "parportx" leaves "x"
// without ':'; both are malformed.
Result<ParportRequest> parseParportRequest(std::string_view portSetting) {
    const Failure malformed{"STROBELINK_PORT=" + std::string{portSetting} +
                            ": expected parport, parport:<name> or either with :input"};
    std::string_view rest = portSetting;
    if (!rest.starts_with(parportSettingPrefix))
        return malformed;
    rest.remove_prefix(parportSettingPrefix.size());
    ParportRequest request;
    // The suffix goes before the name is read, so "parport:input" means no name, with input lines.
    if (rest.ends_with(inputSuffix)) {
        request.dataInput = true;
        rest.remove_suffix(inputSuffix.size());
    }
    if (rest.empty())
        return request;
    if (!rest.starts_with(':') || rest.size() == 1)
        return malformed;
    request.name = rest.substr(1);
    return request;
}

Result<std::unique_ptr<ParportRegister>> ParportRegister::open(const ParportRequest &request) {
    // The Claim is owned from the start, so each early return below frees what was done so far.
    auto claim = std::make_unique<Claim>();
    const std::string label = request.name.empty() ? "the port at 0x378" : "port " + request.name;
    claim->listed = ieee1284_find_ports(&claim->list, 0) == E1284_OK;
    if (!claim->listed) {
        return Failure{"parallel ports: cannot list them"};
    }
    // The first matching port wins; the loop stops once port is set.
    for (int i = 0; i < claim->list.portc && claim->port == nullptr; ++i) {
        parport *port = claim->list.portv[i];
        const bool matches = request.name.empty()
                                 ? port->base_addr == static_cast<unsigned long>(lpt1DataAddress)
                                 : request.name == port->name;
        if (matches)
            claim->port = port;
    }
    if (claim->port == nullptr) {
        return Failure{"parallel ports: " + label + " is not there"};
    }
    int capabilities = 0;
    claim->opened = ieee1284_open(claim->port, 0, &capabilities) == E1284_OK;
    if (!claim->opened) {
        return Failure{"parallel ports: cannot open " + label};
    }
    claim->claimed = ieee1284_claim(claim->port) == E1284_OK;
    if (!claim->claimed) {
        return Failure{"parallel ports: cannot claim " + label + " (in use?)"};
    }
    // 1 turns the data lines to input, 0 to output.
    if (ieee1284_data_dir(claim->port, request.dataInput ? 1 : 0) != E1284_OK) {
        return Failure{"parallel ports: " + label + " cannot turn its data lines"};
    }
    return std::make_unique<ParportRegister>(std::move(claim));
}

ParportRegister::ParportRegister(std::unique_ptr<Claim> claim) : claim_(std::move(claim)) {}

ParportRegister::~ParportRegister() = default;

std::uint8_t ParportRegister::read() {
    const int value = ieee1284_read_data(claim_->port);
    // A negative result is a library failure; it reads as 0xFF, as a floating bus would.
    return value < 0 ? 0xFF : static_cast<std::uint8_t>(value);
}

void ParportRegister::write(std::uint8_t value) { ieee1284_write_data(claim_->port, value); }

} // namespace strobelink::runtime
