// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
// The simulated register in a file: made right, and refused when it is not
// the user's own one-byte file; never a wait without a bound, never a signal.
#include "runtime/registers/parport/port_lock.h"
#include "runtime/registers/shared/shared_register.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace strobelink::runtime;
using namespace std::chrono_literals;

namespace {

class SharedRegisterTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ =
            std::filesystem::temp_directory_path() / ("register-test-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path path(const char *name) const { return directory_ / name; }

    static std::string contents(const std::filesystem::path &file) {
        std::ifstream in {file, std::ios::binary};
        return {std::istreambuf_iterator<char> {in}, {}};
    }

    // A file of the user's own with the given bytes and mode, whatever the umask.
    std::filesystem::path file(const char *name, std::string_view bytes, mode_t mode = 0600) const {
        auto made = path(name);
        std::ofstream {made, std::ios::binary} << bytes;
        ::chmod(made.c_str(), mode);
        return made;
    }

    std::filesystem::path directory_;
};

TEST_F(SharedRegisterTest, CreatesAnOwnerOnlyRegisterAtRest) {
    const auto file = path("reg");
    auto linkRegister = SharedRegister::open(file, 0x80);
    ASSERT_TRUE(linkRegister) << linkRegister.error();
    EXPECT_EQ((*linkRegister)->read(), 0x80);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 1);
}

TEST_F(SharedRegisterTest, TwoOpeningsShareOneByte) {
    auto writer = SharedRegister::open(path("reg"), 0x80);
    auto reader = SharedRegister::open(path("reg"), 0x80);
    ASSERT_TRUE(writer && reader);
    (*writer)->write(0x48);
    EXPECT_EQ((*reader)->read(), 0x48);
    EXPECT_EQ(contents(path("reg")), "\x48");
}

TEST_F(SharedRegisterTest, FillsAnEmptyFileOfTheUsersOwn) {
    file("empty", "");
    auto linkRegister = SharedRegister::open(path("empty"), 0x80);
    ASSERT_TRUE(linkRegister) << linkRegister.error();
    EXPECT_EQ(contents(path("empty")), "\x80");
}

TEST_F(SharedRegisterTest, CreatesItOwnerOnlyWhateverTheUmask) {
    const mode_t previous = ::umask(0277);
    auto created = SharedRegister::open(path("reg"), 0x80);
    ::umask(previous);
    ASSERT_TRUE(created) << created.error();
    struct stat status {};
    ASSERT_EQ(::stat(path("reg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto again = SharedRegister::open(path("reg"), 0x80);
    EXPECT_TRUE(again) << again.error();
}

// Whatever lies at the name, the opening returns at once (a FIFO's open
// would wait for a writer) and writes nothing.
TEST_F(SharedRegisterTest, RefusesWhatIsNotTheUsersOwnOneByteFile) {
    file("target", "\x80");
    std::filesystem::create_symlink(path("target"), path("link"));
    file("long", "\x80\x80");
    file("locked", "\x48", 0);
    file("group-writable", "\x48", 0620);
    file("other-writable", "\x48", 0666);
    std::filesystem::create_directory(path("directory"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);

    struct {
        const char *name;
        const char *says;
    } refused[] = {{"link", "is a symbolic link of user "},
                   {"long", "not one byte long"},
                   {"locked", "readable"},
                   {"group-writable", "can be written by other users than its owner (mode 0620)"},
                   {"other-writable", "can be written by other users than its owner (mode 0666)"},
                   {"directory", "is a directory"},
                   {"fifo", "is a FIFO"}};
    for (const RegisterAccess access : {RegisterAccess::readWrite, RegisterAccess::readOnly}) {
        for (const auto &refusedFile : refused) {
            const auto start = std::chrono::steady_clock::now();
            const auto refusal = SharedRegister::open(path(refusedFile.name), 0x80, access);
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << refusedFile.name;
            ASSERT_FALSE(refusal) << refusedFile.name;
            EXPECT_NE(refusal.error().find(refusedFile.says), std::string::npos)
                << refusedFile.name << ": " << refusal.error();
        }
    }
    // Nothing was written to any of them.
    EXPECT_EQ(contents(path("long")), "\x80\x80");
    EXPECT_EQ(contents(path("group-writable")), "\x48");
    EXPECT_EQ(contents(path("other-writable")), "\x48");
    ::chmod(path("locked").c_str(), 0400);
    EXPECT_EQ(contents(path("locked")), "\x48") << "the unreadable file was written to";
    EXPECT_EQ(contents(path("target")), "\x80") << "the link's target was written to";
}

// The kernel's interface files (/proc, /sys, ...) are regular files, often
// empty, and root's or the user's own: none is a register, whoever opens
// it and by whatever path, and none is written.
TEST_F(SharedRegisterTest, RefusesTheKernelsInterfaceFiles) {
    std::filesystem::create_directory_symlink("/proc/self", path("self"));
    struct Case {
        std::filesystem::path file;
        const char *says;
    };
    std::vector<Case> cases {{"/proc/self/comm", "is on proc,"},
                             {path("self") / "comm", "is on proc,"},
                             {"/sys/kernel/uevent_seqnum", "is on sysfs,"}};
    if (std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers"))
        cases.push_back({"/sys/fs/cgroup/cgroup.controllers", "is on cgroup2,"});
    const std::string comm = contents("/proc/self/comm");
    for (const RegisterAccess access : {RegisterAccess::readWrite, RegisterAccess::readOnly}) {
        for (const Case &c : cases) {
            const auto refusal = SharedRegister::open(c.file, 0x80, access);
            ASSERT_FALSE(refusal) << c.file;
            EXPECT_NE(refusal.error().find(c.says), std::string::npos) << c.file << ": " << refusal.error();
        }
    }
    EXPECT_EQ(contents("/proc/self/comm"), comm) << "this process's name was written";
}

TEST_F(SharedRegisterTest, RefusesAnotherUsersFileAndSaysWhose) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a file to another user";
    file("foreign", "\x48");
    ASSERT_EQ(::chown(path("foreign").c_str(), 65534, 65534), 0);
    // A link squatting the name, as in /dev/shm, is named with its owner too.
    file("target", "\x48");
    std::filesystem::create_symlink(path("target"), path("foreign-link"));
    ASSERT_EQ(::lchown(path("foreign-link").c_str(), 65534, 65534), 0);
    struct {
        const char *name;
        const char *says;
    } cases[] = {{"foreign", "belongs to another user"}, {"foreign-link", "is a symbolic link of user"}};
    for (const RegisterAccess access : {RegisterAccess::readWrite, RegisterAccess::readOnly}) {
        for (const auto &c : cases) {
            const auto refusal = SharedRegister::open(path(c.name), 0x80, access);
            ASSERT_FALSE(refusal) << c.name;
            EXPECT_NE(refusal.error().find(c.says), std::string::npos) << refusal.error();
            EXPECT_NE(refusal.error().find("uid 65534"), std::string::npos) << refusal.error();
        }
    }
    EXPECT_EQ(contents(path("foreign")), "\x48");
    EXPECT_EQ(contents(path("target")), "\x48");
}

// A watcher creates nothing and fills nothing, and may watch a register it
// may only read.
TEST_F(SharedRegisterTest, ReadOnlyOpeningChangesNothing) {
    const auto missing = SharedRegister::open(path("missing"), 0x80, RegisterAccess::readOnly);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("does not exist"), std::string::npos) << missing.error();
    EXPECT_FALSE(std::filesystem::exists(path("missing")));

    auto empty = SharedRegister::open(file("empty", "", 0400), 0x80, RegisterAccess::readOnly);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ((*empty)->read(), 0x80) << "an empty register reads as at rest";
    EXPECT_EQ(contents(path("empty")), "");

    auto readable = SharedRegister::open(file("readable", "\x48", 0400), 0x80, RegisterAccess::readOnly);
    ASSERT_TRUE(readable) << readable.error();
    EXPECT_EQ((*readable)->read(), 0x48);
}

// Someone empties the file under running programs: they go on, a read sees
// what it saw last, and the next write makes the register whole again.
// What becomes of the register's name while a program has it open: only a
// name that leads elsewhere or nowhere says so, and the file opened still
// works either way.
TEST_F(SharedRegisterTest, SaysWhenItsNameNoLongerLeadsToIt) {
    struct Case {
        const char *name;
        void (*change)(const std::filesystem::path &registerPath, const std::filesystem::path &other);
        const char *said; // empty: still there
    };
    const Case cases[] = {
        {"Untouched", [](const auto &, const auto &) {}, ""},
        {"WrittenInPlace", [](const auto &reg, const auto &) { std::ofstream(reg, std::ios::binary).put('\x41'); }, ""},
        {"RenamedOver",
         [](const auto &reg, const auto &other) {
             std::ofstream {other, std::ios::binary} << '\x80';
             std::filesystem::rename(other, reg);
         },
         "was replaced by another file"},
        {"Removed", [](const auto &reg, const auto &) { std::filesystem::remove(reg); }, "was removed"},
        {"MovedAway", [](const auto &reg, const auto &other) { std::filesystem::rename(reg, other); }, "was removed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reg = file("reg", "\x80");
        auto linkRegister = SharedRegister::open(reg, 0x80);
        ASSERT_TRUE(linkRegister) << linkRegister.error();
        EXPECT_TRUE((*linkRegister)->stillAtItsPath());
        c.change(reg, path("other"));
        const auto there = (*linkRegister)->stillAtItsPath();
        if (*c.said == '\0') {
            EXPECT_TRUE(there) << there.error();
        } else {
            ASSERT_FALSE(there);
            EXPECT_NE(there.error().find(reg.string() + " " + c.said), std::string::npos) << there.error();
        }
        (*linkRegister)->write(0x48);
        EXPECT_EQ((*linkRegister)->read(), 0x48);
        std::filesystem::remove(reg);
        std::filesystem::remove(path("other"));
    }
}

TEST_F(SharedRegisterTest, GoesOnWhenTheFileShrinksAndRecovers) {
    auto writer = SharedRegister::open(path("reg"), 0x80);
    auto reader = SharedRegister::open(path("reg"), 0x80, RegisterAccess::readOnly);
    ASSERT_TRUE(writer && reader);
    (*writer)->write(0x48);
    EXPECT_EQ((*reader)->read(), 0x48);
    std::filesystem::resize_file(path("reg"), 0);
    EXPECT_EQ((*reader)->read(), 0x48);
    EXPECT_EQ((*writer)->read(), 0x48);
    (*writer)->write(0xc8);
    EXPECT_EQ(contents(path("reg")), "\xc8");
    EXPECT_EQ((*reader)->read(), 0xc8);

    std::filesystem::resize_file(path("reg"), 0);
    (*writer)->restFromSignalHandler(0x80);
    EXPECT_EQ(contents(path("reg")), "\x80") << "the crash path's rest makes it whole too";
}

// Only filling an empty file takes the lock, and that waits a second at
// most: another user who can read the file and holds a lock on it cannot
// keep a start waiting.
TEST_F(SharedRegisterTest, AHeldLockKeepsAStartWaitingBriefly) {
    file("reg", "\x48");
    file("empty", "");
    const int holdingReg = ::open(path("reg").c_str(), O_RDONLY | O_CLOEXEC);
    const int holdingEmpty = ::open(path("empty").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holdingReg, LOCK_SH), 0);
    ASSERT_EQ(::flock(holdingEmpty, LOCK_SH), 0);

    auto start = std::chrono::steady_clock::now();
    auto whole = SharedRegister::open(path("reg"), 0x80);
    EXPECT_TRUE(whole) << whole.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, sharedRegisterLockPatience) << "a whole register needs no lock";

    start = std::chrono::steady_clock::now();
    const auto waited = SharedRegister::open(path("empty"), 0x80);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(waited);
    EXPECT_NE(waited.error().find("locked"), std::string::npos) << waited.error();
    EXPECT_GE(took, sharedRegisterLockPatience);
    EXPECT_LT(took, sharedRegisterLockPatience + 3s);
    EXPECT_EQ(contents(path("empty")), "");
    ::close(holdingReg);
    ::close(holdingEmpty);
}

// The parallel port's lock is the port's own device: what is not a device
// is refused at once (a FIFO is not waited on), and nothing is made for it.
TEST_F(SharedRegisterTest, PortLockRefusesAFifoWithoutWaiting) {
    ASSERT_EQ(::mkfifo(path("port.lock").c_str(), 0644), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto lock = PortLock::open(path("port.lock"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().find("is a FIFO"), std::string::npos) << lock.error();
    EXPECT_FALSE(PortLock::open(path("missing.lock"))) << "a missing device taken";
    EXPECT_FALSE(std::filesystem::exists(path("missing.lock"))) << "a lock file was made";
    EXPECT_TRUE(PortLock::open("/dev/null")) << "a character device is what a port's lock is";
}

// In the session's runtime directory, where no other user can take the name
// first; else in shared memory, as a name per user.
TEST_F(SharedRegisterTest, DefaultRegisterIsInTheUsersRuntimeDirectory) {
    const std::filesystem::path shm = "/dev/shm/strobelink-" + std::to_string(::geteuid());
    std::filesystem::create_directory(path("run"));
    ::chmod(path("run").c_str(), 0700);
    std::filesystem::create_directory(path("shared-run"));
    ::chmod(path("shared-run").c_str(), 0770);
    const std::string run = path("run").string();
    const std::string sharedRun = path("shared-run").string();
    const std::string missing = path("missing").string();
    struct {
        const char *what;
        std::optional<std::string_view> runtimeDirectory;
        std::filesystem::path expected;
    } cases[] = {{"unset", std::nullopt, shm},
                 {"empty", "", shm},
                 {"the user's own", run, path("run") / "strobelink-register"},
                 {"writable by a group", sharedRun, shm},
                 {"missing", missing, shm},
                 {"relative", "run", shm}};
    for (const auto &c : cases)
        EXPECT_EQ(defaultSharedRegisterPath(c.runtimeDirectory), c.expected) << c.what;

    const char *saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> previous = saved != nullptr ? std::optional<std::string> {saved} : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    EXPECT_EQ(defaultSharedRegisterPath(), path("run") / "strobelink-register");
    if (previous)
        ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
