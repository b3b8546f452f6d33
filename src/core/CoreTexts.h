#pragma once

#include <QString>

// Every line the core writes (pairing, paired devices, settings), in one
// place so tests can name them. Log lines end in "\n"; console lines do not
// (the console adds it).
namespace CoreTexts {

inline QString supervisorPrefix() {
    return QStringLiteral("[TarvikMac] ");
}
inline QString tag(const QString& text) {
    return supervisorPrefix() + text + u'\n';
}

// Why the settings file was not used.
inline QString settingsNotRegular() {
    return QStringLiteral("it is not a regular file");
}
inline QString settingsSymbolicLink() {
    return QStringLiteral("it is a symbolic link");
}
inline QString logListenerStarted() {
    return tag(QStringLiteral("Bonjour listener started (iOS can discover)"));
}
// Settings file
inline QString settingsUnreadable() {
    return QStringLiteral("it could not be read as a settings file");
}
inline QString settingsWriteFailed() {
    return QStringLiteral("it could not be written");
}
// The file is not used at all: changes last until the program ends.
inline QString settingsNotUsed(const QString& path, const QString& why) {
    return QStringLiteral("Settings are not read from or saved to %1: %2. Changes last until "
                          "TarvikMac quits.")
        .arg(path, why);
}
inline QString settingsNotSaved(const QString& path, const QString& why) {
    return QStringLiteral("Settings could not be saved to %1: %2.").arg(path, why);
}
// Pairing mode
inline QString consolePairingActive(const QString& ip) {
    return QStringLiteral("Pairing Mode Active. IP: ") + ip;
}
inline QString logPairingEnabled() {
    return tag(QStringLiteral("Pairing mode enabled."));
}
inline QString logPairingDisabled() {
    return tag(QStringLiteral("Pairing mode disabled"));
}
inline QString logPairingLockedOut(int wrongCodes) {
    return tag(QStringLiteral("Pairing mode disabled after %1 wrong codes").arg(wrongCodes));
}
inline QString logPairedWith(const QString& device) {
    return tag(QStringLiteral("Paired with ") + device);
}
// Key installation
inline QString consoleKeyAdded() {
    return QStringLiteral("Successfully added key to authorized_keys");
}
inline QString logKeyAdded() {
    return tag(QStringLiteral("Pairing successful - key added"));
}
inline QString consoleKeyFailed(const QString& error) {
    return QStringLiteral("Failed to save key: ") + error;
}
inline QString logKeyFailed(const QString& error) {
    return tag(QStringLiteral("Pairing failed: ") + error);
}
// Paired devices
inline QString logDeviceRemoved(const QString& name, const QString& fingerprint) {
    return tag(QStringLiteral("Removed %1 (%2) from authorized_keys").arg(name, fingerprint));
}
inline QString logDeviceRemoveFailed(const QString& name, const QString& why) {
    return tag(QStringLiteral("Could not remove %1: %2").arg(name, why));
}
inline QString devicesBusy() {
    return QStringLiteral("Another TarvikMac process is changing the paired devices; try again.");
}
inline QString devicesLockFailed(const QString& why) {
    return QStringLiteral("Could not lock the paired devices: ") + why;
}
inline QString logPairingNotConfirmed(const QString& why) {
    return tag(QStringLiteral("The key is in authorized_keys, but its record could not be "
                              "completed (the next start completes it): ") +
               why);
}
inline QString logStaleCopyRemoved(const QString& path) {
    return tag(QStringLiteral("Removed %1, left by an edit that was cut short").arg(path));
}
inline QString logDeviceFileKept(const QString& path) {
    return tag(QStringLiteral("The device list could not be read; kept it as %1").arg(path));
}

} // namespace CoreTexts
