// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/posix/file_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <linux/magic.h>
#include <pwd.h>
#include <vector>

namespace strobelink::runtime {

namespace {

// Pairs a file type value from st_mode with the words used for it in a refusal.
struct FileKind {
    mode_t type;
    const char *name;
};

// kindOf compares each type for equality with the whole S_IFMT field, not as a bit test, because
// types share bits: S_IFLNK (0120000) contains S_IFREG's bit (0100000).
constexpr std::array<FileKind, 7> fileKinds {{{S_IFREG, "a regular file"},
                                              {S_IFDIR, "a directory"},
                                              {S_IFIFO, "a FIFO"},
                                              {S_IFSOCK, "a socket"},
                                              {S_IFCHR, "a character device"},
                                              {S_IFBLK, "a block device"},
                                              {S_IFLNK, "a symbolic link"}}};

// Pairs a statfs f_type number with the name of the file system it identifies.
struct Filesystem {
    unsigned long magic;
    const char *name;
};

// The kernel's own file systems whose regular files are interfaces; the
// three without a name in linux/magic.h carry their numbers.
constexpr std::array<Filesystem, 20> kernelInterfaces {{{PROC_SUPER_MAGIC, "proc"},
                                                        {SYSFS_MAGIC, "sysfs"},
                                                        {DEBUGFS_MAGIC, "debugfs"},
                                                        {TRACEFS_MAGIC, "tracefs"},
                                                        {SECURITYFS_MAGIC, "securityfs"},
                                                        {SELINUX_MAGIC, "selinuxfs"},
                                                        {SMACK_MAGIC, "smackfs"},
                                                        {AAFS_MAGIC, "apparmorfs"},
                                                        {CGROUP_SUPER_MAGIC, "cgroup"},
                                                        {CGROUP2_SUPER_MAGIC, "cgroup2"},
                                                        {RDTGROUP_SUPER_MAGIC, "resctrl"},
                                                        {PSTOREFS_MAGIC, "pstore"},
                                                        {EFIVARFS_MAGIC, "efivarfs"},
                                                        {BINFMTFS_MAGIC, "binfmt_misc"},
                                                        {BPF_FS_MAGIC, "bpf"},
                                                        {NSFS_MAGIC, "nsfs"},
                                                        {DEVPTS_SUPER_MAGIC, "devpts"},
                                                        {0x62656570, "configfs"},
                                                        {0x65735543, "fusectl"},
                                                        {0x19800202, "mqueue"}}};

} // namespace

std::string kernelInterfaceNamed(const struct statfs &filesystem) {
    // The cast lets the search compare f_type with the table's unsigned long magic field.
    const auto magic = static_cast<unsigned long>(filesystem.f_type);
    const auto found = std::ranges::find(kernelInterfaces, magic, &Filesystem::magic);
    // Any file system not in the table gives the empty string, which the header defines as the
    // answer for any other file system.
    return found != kernelInterfaces.end() ? found->name : "";
}

std::string userNamed(uid_t uid) {
    // Room for the strings getpwuid_r stores the entry's fields in; an entry needing more makes
    // the call fail, and the number-only form is returned.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    const std::string number = "uid " + std::to_string(uid);
    // An error return and a null result (no such user) both fall back to the number, e.g. uid 1234
    // gives "user uid 1234".
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return "user " + number;
    return "user " + std::string {found->pw_name} + " (" + number + ")";
}

std::string kindOf(mode_t mode) {
    // Masking with S_IFMT drops the permission bits, so mode 0100644 matches S_IFREG and gives "a
    // regular file".
    const auto kind = std::ranges::find(fileKinds, mode & S_IFMT, &FileKind::type);
    return kind != fileKinds.end() ? kind->name : "a file of unknown kind";
}

std::string octalMode(mode_t mode) {
    char text[8];
    // The mask keeps the permission bits plus setuid, setgid and sticky, so at most four octal
    // digits and the terminator fill the buffer; 0100644 gives "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace strobelink::runtime
