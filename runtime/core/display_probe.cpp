// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 strobelink developers
#include "runtime/core/display_probe.h"

#include "runtime/settings/settings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace strobelink::runtime {

namespace {

// The platforms Qt tries, in its order: those QT_QPA_PLATFORM names, or else
// Wayland in a Wayland session and then its default, X.
QStringList candidatePlatforms() {
    // Split on ';', so "wayland;xcb" gives two candidates, tried in that order; an unset or empty
    // variable falls through to the session-based list below.
    const QString named = QString::fromLocal8Bit(environmentVariable("QT_QPA_PLATFORM"));
    if (!named.isEmpty())
        return named.split(QLatin1Char(';'));
    QStringList platforms;
    // Either sign of a Wayland session puts Wayland first; X is added in every case, so this
    // branch never returns an empty list.
    if (environmentVariableSet("WAYLAND_DISPLAY") || environmentVariable("XDG_SESSION_TYPE") == "wayland")
        platforms << QStringLiteral("wayland");
    platforms << QStringLiteral("xcb");
    return platforms;
}

// Where Qt looks for platform plugins.
QStringList pluginDirectories() {
    QStringList directories;
    // The explicit platform plugin path comes first, ahead of QT_PLUGIN_PATH and the installed
    // plugin directory.
    if (const QString own = QString::fromLocal8Bit(environmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")); !own.isEmpty())
        directories << own;
    const QString paths = QString::fromLocal8Bit(environmentVariable("QT_PLUGIN_PATH"));
    // Each QT_PLUGIN_PATH entry gets "/platforms" appended: "/a::/b" yields /a/platforms and
    // /b/platforms, and the empty piece is skipped.
    for (const QString &path : paths.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        directories << path + QStringLiteral("/platforms");
    directories << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    return directories;
}

// A plugin's keys are in its metadata, which is read without loading it.
bool platformInstalled(const QString &key) {
    for (const QString &directory : pluginDirectories()) {
        const QDir dir {directory};
        for (const QString &file : dir.entryList(QDir::Files)) {
            const QJsonObject metaData = QPluginLoader {dir.filePath(file)}.metaData();
            // Files that are not platform plugins, or have no readable metadata, fail this prefix
            // test and are passed over.
            if (!metaData.value(QStringLiteral("IID"))
                     .toString()
                     .startsWith(QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")))
                continue;
            const QJsonArray keys =
                metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const auto &found : keys) {
                // A case-insensitive match, so "XCB" in QT_QPA_PLATFORM still finds the xcb
                // plugin.
                if (found.toString().compare(key, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

Result<void> xDisplayAnswers() {
    int screen = 0;
    // A null display name makes xcb use DISPLAY; a failed connect still yields a connection object
    // in an error state, which is why it is disconnected before the result is looked at.
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!reachable)
        return Failure {"no X display answers at DISPLAY=\"" + environmentVariable("DISPLAY") + "\""};
    return {};
}

Result<void> waylandDisplayAnswers() {
    if (environmentVariableSet("WAYLAND_SOCKET"))
        return {}; // handed a connection already
    std::string name = environmentVariable("WAYLAND_DISPLAY");
    // With WAYLAND_DISPLAY unset, the usual default socket name is assumed.
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    // A relative name lives under XDG_RUNTIME_DIR: "wayland-1" becomes
    // "$XDG_RUNTIME_DIR/wayland-1"; an absolute name is used as it stands.
    if (!name.starts_with('/')) {
        const std::string runtimeDirectory = environmentVariable("XDG_RUNTIME_DIR");
        if (runtimeDirectory.empty())
            return Failure {"no Wayland display: XDG_RUNTIME_DIR is not set"};
        path = runtimeDirectory + "/" + name;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, so a path exactly its size is refused; the
    // zeroed address supplies that terminator after the copy.
    if (path.size() >= sizeof address.sun_path)
        return Failure {"no Wayland display: " + path + " is too long a socket name"};
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A successful connect means a compositor is listening; the socket is closed at once either
    // way.
    const bool reachable = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!reachable)
        return Failure {"no Wayland display answers at " + path};
    return {};
}

Result<void> platformStarts(const QString &platform) {
    // "name:arguments": the plugin is the name.
    const QString key = platform.section(QLatin1Char(':'), 0, 0);
    const std::string name = key.toStdString();
    if (!platformInstalled(key))
        return Failure {"no Qt platform plugin \"" + name + "\""};
    // Only xcb and names starting with "wayland" (such as "wayland-egl") have a display to check.
    if (key.compare(QStringLiteral("xcb"), Qt::CaseInsensitive) == 0)
        return xDisplayAnswers();
    if (key.startsWith(QStringLiteral("wayland"), Qt::CaseInsensitive))
        return waylandDisplayAnswers();
    return {}; // offscreen, vnc and the like need nothing more to start
}

} // namespace

Result<void> probeDisplay() {
    std::string why;
    for (const QString &platform : candidatePlatforms()) {
        const Result<void> starts = platformStarts(platform);
        if (starts)
            return {};
        // Each candidate's reason is joined with "; ", so the failure lists why every platform in
        // Qt's order would not start.
        why += (why.empty() ? "" : "; ") + starts.error();
    }
    return Failure {why.empty() ? "no Qt platform named" : why};
}

} // namespace strobelink::runtime
