#pragma once

#include <QString>

// What the system services' clients say when a change could not be made,
// shown under the fix that asked for it.
namespace SystemServiceTexts {

inline QString installationUnderWay() {
    return QStringLiteral("An installation is under way.");
}
inline QString noTransaction() {
    return QStringLiteral("PackageKit opened no transaction.");
}
inline QString packageKitExit(uint exit) {
    return QStringLiteral("PackageKit ended with exit code %1.").arg(exit);
}
inline QString notInSources(const QString& package) {
    return QStringLiteral("%1 is not in the package sources").arg(package);
}
inline QString noSuchZone() {
    return QStringLiteral("firewalld has no such zone.");
}
inline QString systemBusUnreachable() {
    return QStringLiteral("The system bus is not reachable.");
}
inline QString jobEnded(const QString& unit, const QString& result) {
    return unit + QStringLiteral(": ") + result;
}

} // namespace SystemServiceTexts
