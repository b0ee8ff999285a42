// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/registers/parport/parport_register.h"

#include "runtime/clock/clock.h"
#include "runtime/registers/port_map.h"

#include <ieee1284.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

namespace strobelink::runtime {

namespace {

// "0x378"
std::string hexAddress(int address) {
    std::array<char, 16> text {};
    std::snprintf(text.data(), text.size(), "0x%x", static_cast<unsigned>(address));
    return text.data();
}

// The kernel's device of a port, through its ppdev driver.
constexpr std::string_view ppdevPrefix = "/dev/parport";

} // namespace

// The port itself: claimed, read, written and released through libieee1284.
// Undoes, in reverse, as much of listing and opening as was done.
struct ParportRegister::Library final : PortTurn::Access {
    parport_list list {};
    bool listed = false;
    parport *port = nullptr;
    bool opened = false;
    // The opened port's ppdev descriptor, for a signal handler; -1 while
    // the port is not open.
    std::atomic<int> ppdevFd {-1};
    std::string label; // the port, for messages

    Library() = default;
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library() override {
        ppdevFd = -1;
        if (opened)
            ieee1284_close(port);
        if (listed)
            ieee1284_free_ports(&list);
    }

    // Without asking for the port's capabilities, which would claim it.
    bool open() {
        opened = ieee1284_open(port, 0, nullptr) == E1284_OK;
        // For a port on ppdev, libieee1284 hands out its own descriptor.
        ppdevFd = opened ? ieee1284_get_irq_fd(port) : -1;
        return opened;
    }
    // A claim the kernel gave up on stays queued behind the holder, and the
    // port would be handed to it later behind our back; closing the device
    // takes it out of the queue, and it is never claimed on twice.
    bool reopen() {
        ppdevFd = -1;
        if (opened)
            ieee1284_close(port);
        opened = false;
        return open();
    }

    bool claim() override { return ieee1284_claim(port) == E1284_OK; }
    Result<void> withdraw() override {
        if (!reopen())
            return Failure {"parallel ports: cannot open " + label + " again"};
        return {};
    }
};

Result<ParportRequest> parseParportRequest(std::string_view portSetting) {
    const Failure malformed {"STROBELINK_PORT=" + std::string {portSetting} +
                             ": expected parport, parport:<name> or either with :input"};
    std::string_view rest = portSetting;
    if (!rest.starts_with(parportSettingPrefix))
        return malformed;
    rest.remove_prefix(parportSettingPrefix.size());
    ParportRequest request;
    if (rest.ends_with(parportInputSuffix)) {
        request.dataInput = true;
        rest.remove_suffix(parportInputSuffix.size());
    }
    if (rest.empty())
        return request;
    // A port's name is one word, as the kernel lists it ("parport0"): never
    // empty, never holding the separator or a path.
    if (!rest.starts_with(':') || rest.size() == 1 || rest.find_first_of(":/", 1) != std::string_view::npos)
        return malformed;
    request.name = rest.substr(1);
    return request;
}

Result<std::unique_ptr<ParportRegister>> ParportRegister::open(const ParportRequest &request) {
    const MonotonicClock clock;
    const auto giveUp = clock.now() + parportClaimTimeout;
    auto library = std::make_unique<Library>();
    library->label = request.name.empty() ? "the port at " + hexAddress(lpt1DataAddress) : "port " + request.name;

    // Listing probes the first port with a claim of its own: in our turn on
    // that port, and given up if another program holds it. The start's
    // second is shared by listing and claiming.
    if (auto listed = PortTurn::whileListing(
            parportClaimTimeout, [&] { library->listed = ieee1284_find_ports(&library->list, 0) == E1284_OK; });
        !listed)
        return Failure {listed.error()};
    if (!library->listed)
        return Failure {"parallel ports: cannot list them"};
    for (int i = 0; i < library->list.portc && library->port == nullptr; ++i) {
        parport *port = library->list.portv[i];
        const bool matches = request.name.empty() ? port->base_addr == static_cast<unsigned long>(lpt1DataAddress)
                                                  : request.name == port->name;
        if (matches)
            library->port = port;
    }
    if (library->port == nullptr)
        return Failure {"parallel ports: " + library->label + " is not there"};
    // Without the kernel's drivers libieee1284 guesses ports and reaches them
    // through /dev/port as root: no claim, and a port that is not there
    // reads as a quiet line. Only a port the drivers know is used.
    const char *device = library->port->filename;
    if (device == nullptr || !std::string_view {device}.starts_with(ppdevPrefix))
        return Failure {"parallel ports: " + library->label +
                        " is not one the kernel's drivers know (parport_pc and ppdev loaded?)"};
    // Our turns on the port are under its own device's lock; one who may not
    // open the device learns so here.
    auto turn = PortTurn::open(device);
    if (!turn)
        return Failure {turn.error()};
    if (!library->open())
        return Failure {"parallel ports: cannot open " + library->label};

    turn->watch(library->port->name, library->label);
    auto linkRegister = std::make_unique<ParportRegister>(std::move(library), std::move(*turn), request.dataInput);
    if (auto claimed = linkRegister->claim(std::max(giveUp - clock.now(), Duration::zero())); !claimed)
        return Failure {claimed.error()};
    const int value = ieee1284_read_data(linkRegister->library_->port);
    linkRegister->release();
    if (value < 0)
        return Failure {"parallel ports: " + linkRegister->library_->label + " cannot be read"};
    linkRegister->lastRead_ = static_cast<std::uint8_t>(value);
    return linkRegister;
}

ParportRegister::ParportRegister(std::unique_ptr<Library> library, PortTurn turn, bool dataInput)
    : library_(std::move(library)), turn_(std::move(turn)), dataInput_(dataInput), lastRead_(floatingBusValue) {}

ParportRegister::~ParportRegister() = default;

Result<void> ParportRegister::claim(std::chrono::nanoseconds patience) {
    if (auto taken = turn_.take(patience, *library_); !taken)
        return taken;
    claimed_.store(true);
    // Data lines driven for a sender and a receiver on one PC (the receiver
    // then reads the latch the sender wrote); turned to input for a receiver
    // wired to another PC's lines.
    if (ieee1284_data_dir(library_->port, dataInput_ ? 1 : 0) != E1284_OK) {
        release();
        return Failure {"parallel ports: " + library_->label + " cannot turn its data lines"};
    }
    return {};
}

void ParportRegister::release() {
    claimed_.store(false);
    ieee1284_release(library_->port);
    turn_.end();
}

std::uint8_t ParportRegister::read() {
    if (!claim(Duration::zero()))
        return lastRead_;
    const int value = ieee1284_read_data(library_->port);
    release();
    if (value >= 0)
        lastRead_ = static_cast<std::uint8_t>(value);
    return lastRead_;
}

Result<void> ParportRegister::write(std::uint8_t value) {
    // A crash in the middle of an access ends here with the port still ours.
    const bool alreadyClaimed = claimed_.load();
    // Another program's turn on the port: the write is lost, and said.
    if (!alreadyClaimed) {
        if (auto claimed = claim(Duration::zero()); !claimed)
            return claimed;
    }
    ieee1284_write_data(library_->port, value);
    if (!alreadyClaimed)
        release();
    return {};
}

void ParportRegister::restFromSignalHandler(std::uint8_t restValue) noexcept {
    // ioctls on the descriptor libieee1284 opened, the turn's flock, timer
    // and read of the kernel's note of the holder: system calls only. A port
    // that cannot be had at once is left as it is.
    const int savedErrno = errno;
    const int fd = library_->ppdevFd.load();
    if (fd < 0) {
        errno = savedErrno;
        return;
    }
    unsigned char value = restValue;
    if (claimed_.load()) {
        // Died in the middle of an access: the port is ours already.
        ::ioctl(fd, PPWDATA, &value);
        errno = savedErrno;
        return;
    }
    if (!turn_.takeAtOnce()) {
        errno = savedErrno;
        return;
    }
    if (turn_.boundedClaim([fd] { return ::ioctl(fd, PPCLAIM) == 0; })) {
        int direction = dataInput_ ? 1 : 0;
        ::ioctl(fd, PPDATADIR, &direction);
        ::ioctl(fd, PPWDATA, &value);
        ::ioctl(fd, PPRELEASE);
    }
    turn_.end();
    errno = savedErrno;
}

} // namespace strobelink::runtime
