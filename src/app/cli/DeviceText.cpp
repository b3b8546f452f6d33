#include "app/cli/DeviceText.h"

#include "app/control/ControlTexts.h"
#include "pairing/NetworkText.h"

namespace {
// Longer names are cut so the columns stay in a terminal's width.
constexpr qsizetype kNameColumn = 28;

QString nameCell(const DeviceEntry& device) {
    // A hand-edited record may hold anything: shown as pairing would keep it,
    // with nothing that acts on a terminal or reorders the line.
    QString name = cleanDeviceName(deviceDisplayName(device));
    if (name.size() > kNameColumn)
        name = name.left(kNameColumn - 1) + QChar(0x2026);
    return name.leftJustified(kNameColumn);
}
} // namespace

QStringList formatDeviceLines(const QList<DeviceEntry>& devices) {
    if (devices.isEmpty())
        return {ControlTexts::noPairedDevices()};
    QStringList lines;
    qsizetype fingerprintWidth = 0;
    for (const DeviceEntry& device : devices)
        fingerprintWidth = std::max(fingerprintWidth, device.fingerprint.size());
    for (const DeviceEntry& device : devices) {
        const QString when = device.pairedOn.isEmpty()
                                 ? ControlTexts::deviceDateUnknown()
                                 : ControlTexts::devicePairedOn(device.pairedOn);
        const QString access =
            device.isAuthorized ? ControlTexts::deviceCanConnect() : ControlTexts::deviceKeyGone();
        lines << QStringLiteral("%1  %2  %3  %4")
                     .arg(nameCell(device), device.fingerprint.leftJustified(fingerprintWidth),
                          when.leftJustified(17), access);
    }
    return lines;
}
