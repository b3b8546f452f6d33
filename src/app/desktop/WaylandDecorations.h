#pragma once

#include <QByteArray>
#include <QStringList>

// Who draws a Wayland window's title bar. Qt 6.4 draws its own only with a
// working EGL buffer integration, which maps Mesa and LLVM (some fifty
// resident megabytes); shared-memory buffers alone leave a window without
// a close button unless the compositor decorates it itself.

// The interfaces the compositor offers (its registry's globals), or
// nothing when it cannot be reached.
QStringList waylandGlobals();

// The client buffer integration to ask Qt for: shared memory where the
// compositor draws title bars (xdg-decoration), else empty, leaving Qt its
// EGL integration and with it its own title bars (GNOME, weston).
QByteArray bufferIntegrationFor(const QStringList& globals);
