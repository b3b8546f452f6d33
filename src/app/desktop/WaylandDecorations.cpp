#include "app/desktop/WaylandDecorations.h"

#include <wayland-client.h>

namespace {
void addGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<QStringList*>(data)->append(QString::fromUtf8(interface));
}
void removeGlobal(void*, wl_registry*, uint32_t) {}
} // namespace

QStringList waylandGlobals() {
    // A connection of our own for one round trip: Qt's is not yet asked
    // for its buffer integration, which is what this decides.
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return {};
    QStringList globals;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{addGlobal, removeGlobal};
    wl_registry_add_listener(registry, &listener, &globals);
    if (wl_display_roundtrip(display) < 0)
        globals.clear();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return globals;
}

QByteArray bufferIntegrationFor(const QStringList& globals) {
    if (globals.contains(QStringLiteral("zxdg_decoration_manager_v1")))
        return QByteArrayLiteral("shared-memory-only");
    return {};
}
