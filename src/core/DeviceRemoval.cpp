/*
 * Picks the user's sentence for a removal's outcome by its kind, filling CoreTexts' wording with
 * the stored details.
 */
#include "core/DeviceRemoval.h"

#include "core/CoreTexts.h"

QString DeviceRemoval::message() const {
    switch (kind) {
    case Kind::removed:
        return CoreTexts::deviceRemoved(deviceName);
    case Kind::notFound:
        return CoreTexts::noDeviceWith(fingerprint);
    case Kind::busy:
        return CoreTexts::devicesBusy();
    case Kind::failed:
        return deviceName.isEmpty() ? reason : CoreTexts::deviceNotRemoved(deviceName, reason);
    case Kind::recordFailed:
        return reason;
    }
    // Every kind returns above; leaving out a default case lets compilers warn when a new one is
    // not handled.
    return {};
}

QString DeviceRemoval::warning() const {
    return kind == Kind::removed && keptElsewhere ? CoreTexts::keyKeptElsewhere(deviceName)
                                                  : QString();
}
