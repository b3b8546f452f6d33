#pragma once

#include <QByteArray>
#include <QString>

// Phones' keys as they arrive in pairing requests, with the fingerprint
// ssh-keygen -l prints for the first, and a key a user wrote by hand.
inline const QString kWorkKey = QStringLiteral(
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILpX90VzMG59HNAyCn89TIlgu9j/S3X5NAVjSagGu7tX work");
inline const QString kWorkPrint =
    QStringLiteral("SHA256:c/S8E0agL1xcpo09mCqrBF5Yxa/9O06Ab29HHx2J7b8");
inline const QString kHomeKey = QStringLiteral(
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIIK1Fn41YCW0JE3ItDUC1BNv2igEs8npUq1JiG67GtHT home");
inline const QString kOldKey = QStringLiteral(
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIC0wt8mY5S6QRfFB5pSDq47V1HxkUhbBi8zbkm0th5AL old");
inline const QByteArray kHandKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHandWritten me@laptop\n";
