#include "app/DisplayEnvironment.h"

#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// An abstract-namespace socket is written with a leading "@".
bool connects(const QString& socketPath) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
    if (path.startsWith('@'))
        address.sun_path[0] = '\0';
    else
        length += 1; // the terminating zero
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// "unix:0", ":0", ":0.1" name the local server 0; "host:10.0" a remote one.
QStringList x11Sockets(const QString& display, bool& local) {
    local = false;
    const qsizetype colon = display.lastIndexOf(u':');
    if (colon < 0)
        return {};
    const QString host = display.left(colon);
    if (!host.isEmpty() && host != u"unix")
        return {};
    QString number = display.sliced(colon + 1);
    number = number.left(number.indexOf(u'.') < 0 ? number.size() : number.indexOf(u'.'));
    bool isNumber = false;
    number.toUInt(&isNumber);
    if (!isNumber)
        return {};
    local = true;
    const QString path = QStringLiteral("/tmp/.X11-unix/X") + number;
    return {u'@' + path, path};
}
} // namespace

bool hasDisplay(const QProcessEnvironment& environment) {
    return !environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

QStringList displaySockets(const QProcessEnvironment& environment) {
    const QString platform =
        environment.value(QStringLiteral("QT_QPA_PLATFORM")).section(u';', 0, 0).trimmed();
    const bool anyPlatform = platform.isEmpty();
    const bool wantsX11 = anyPlatform || platform.startsWith(u"xcb");
    const bool wantsWayland = anyPlatform || platform.startsWith(u"wayland");
    if (!wantsX11 && !wantsWayland)
        return {};

    QStringList sockets;
    if (const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
        wantsWayland && !wayland.isEmpty()) {
        if (wayland.startsWith(u'/'))
            sockets << wayland;
        else if (const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
                 !runtime.isEmpty())
            sockets << runtime + u'/' + wayland;
    }
    if (const QString display = environment.value(QStringLiteral("DISPLAY"));
        wantsX11 && !display.isEmpty()) {
        bool local = false;
        const QStringList x11 = x11Sockets(display, local);
        // A display on another host (ssh's forwarding) cannot be checked here.
        if (!local)
            return {};
        sockets << x11;
    }
    return sockets;
}

bool displayReachable(const QProcessEnvironment& environment) {
    const QStringList sockets = displaySockets(environment);
    if (sockets.isEmpty())
        return true;
    for (const QString& socket : sockets) {
        if (connects(socket))
            return true;
    }
    return false;
}
