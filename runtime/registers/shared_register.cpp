/*
 * Opens a one-byte register file shared by the programs of one user and maps that byte shared, so
 * that every program's reads and writes reach the same page. `open` checks the file while holding
 * an exclusive flock and fills a new one with the rest value before any other opener can look at
 * it. After that it maps the byte and hands the mapping to a SharedRegister, which unmaps it in
 * its destructor. Reads and writes are single atomic byte accesses with acquire and release order.
 */
#include "runtime/registers/shared_register.h"

#include "runtime/registers/file_descriptor.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace strobelink::runtime {

namespace {

Failure describe(const std::filesystem::path &path, const char *what) {
    return Failure{path.string() + ": " + what};
}

Failure describeErrno(const std::filesystem::path &path) {
    return describe(path, std::strerror(errno));
}

} // namespace

std::filesystem::path defaultSharedRegisterPath() {
    return "/dev/shm/strobelink-" + std::to_string(::geteuid());
}

Result<std::unique_ptr<SharedRegister>> SharedRegister::open(const std::filesystem::path &path,
                                                             std::uint8_t restValue) {
    // O_NOFOLLOW makes the open fail with ELOOP when the last path component is a symbolic link.
    // O_CREAT makes a missing file empty, with mode 0600 less the umask, and the size check below
    // then fills it.
    const FileDescriptor fd{::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (fd.get() < 0) {
        return errno == ELOOP ? describe(path, "is a symbolic link; refused")
                                 : describeErrno(path);
    }
    // Whoever comes first fills a new file; the lock keeps a second program
    // from seeing it empty or filling it twice.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        // A flock interrupted by a signal is tried again; any other error ends the open.
        if (errno != EINTR) {
            return describeErrno(path);
        }
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return describeErrno(path);
    }
    if (!S_ISREG(status.st_mode)) {
        return describe(path, "is not a regular file; refused");
    }
    if (status.st_uid != ::geteuid()) {
        return describe(path, "belongs to another user; refused");
    }
    if ((status.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
        return describe(path, "is not readable and writable by its owner; refused");
    }
    // Only an empty file is written, at offset 0 and under the lock, so a second opener finds one
    // byte and skips this.
    if (status.st_size == 0 && ::pwrite(fd.get(), &restValue, 1, 0) != 1) {
        return describeErrno(path);
    }
    if (status.st_size > 1) {
        return describe(path, "is not one byte long; refused");
    }
    // Only byte 0 of the file is mapped, and MAP_SHARED makes stores visible to every other
    // process that maps it.
    void *mapping = ::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (mapping == MAP_FAILED) {
        return describeErrno(path);
    }
    ::flock(fd.get(), LOCK_UN);
    // Key's constructor is private to SharedRegister, so `open` is the only code that can build
    // one.
    return std::make_unique<SharedRegister>(Key{}, static_cast<std::uint8_t *>(mapping));
}

SharedRegister::~SharedRegister() { ::munmap(byte_, 1); }

std::uint8_t SharedRegister::read() {
    // This acquire load pairs with the release store in `write`.
    return std::atomic_ref<std::uint8_t>{*byte_}.load(std::memory_order_acquire);
}

void SharedRegister::write(std::uint8_t value) {
    std::atomic_ref<std::uint8_t>{*byte_}.store(value, std::memory_order_release);
}

} // namespace strobelink::runtime
