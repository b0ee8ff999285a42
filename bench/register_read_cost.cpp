// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
//
// What one read of the shared-memory register costs, read as the programs
// read it (pread of its one byte) beside a read of the same byte mapped into
// memory (how they read it before: faster, but a file truncated under the
// mapping ends the process with SIGBUS). Prints nanoseconds a read.
// Usage: register_read_cost [FILE]   (default: a scratch file in /dev/shm)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int reads = 2'000'000;

template <typename Read>
double nanosecondsPerRead(Read read) {
    unsigned sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i)
        sum += read();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (sum == 1) // keeps the reads from being optimised away
        std::puts("");
    return took.count() / reads;
}

} // namespace

int main(int argc, char *argv[]) {
    const std::string path = argc > 1 ? argv[1] : "/dev/shm/strobelink-read-cost-" + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const std::uint8_t rest = 0x80;
    if (fd < 0 || ::pwrite(fd, &rest, 1, 0) != 1) {
        std::perror(path.c_str());
        return 1;
    }
    auto *byte = static_cast<std::uint8_t *>(::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0));
    if (byte == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const double mapped =
        nanosecondsPerRead([byte] { return std::atomic_ref<std::uint8_t> {*byte}.load(std::memory_order_acquire); });
    const double pread = nanosecondsPerRead([fd] {
        std::uint8_t value = 0;
        return ::pread(fd, &value, 1, 0) == 1 ? value : 0;
    });
    std::printf("one read of the register, %d reads each:\n  mapped byte  %8.1f ns\n  pread        %8.1f ns\n", reads,
                mapped, pread);
    ::munmap(byte, 1);
    ::close(fd);
    if (argc <= 1)
        ::unlink(path.c_str());
    return 0;
}
