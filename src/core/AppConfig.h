#pragma once

#include "diagnostics/DiagnosticInputs.h"
#include "diagnostics/SessionChecks.h"
#include "pairing/PairingDefaults.h"
#include "platform/Port.h"

#include <QString>

#include <chrono>
#include <functional>

// The port etserver listens on.
inline constexpr Port kServerPort = 2022;
// How long a pairing code works once shown.
inline constexpr std::chrono::milliseconds kPairingLifetime = std::chrono::minutes(5);

// Every place where TarvikMac touches the outside world: ports, folders,
// the etserver location. The defaults are the product's; tests and the
// headless runner override single fields so several instances can run side
// by side without touching the user's real files or ports. The support
// folder also scopes the stray-server clean-up: only servers started with
// its pid file are ours to end.
struct AppConfig {
    // TCP port etserver listens on.
    Port serverPort = kServerPort;
    // TCP port of the pairing listener.
    Port pairingPort = kPairingPort;
    // Where the SSH daemon probe connects: a literal address, not a name.
    QString sshProbeHost = QStringLiteral("127.0.0.1");
    Port sshProbePort = kSshPort;
    // Two seconds, as the phone expects; tests shorten nothing here but may.
    int sshProbeTimeoutMs = kSshProbeTimeoutMs;

    // The user's home folder (holds .ssh/authorized_keys).
    QString homeDir;
    // Folder for the pid file and etserver's logs.
    QString supportDir;
    // QSettings file; empty means the standard per-user location.
    QString settingsFile;
    // Folder holding the control socket; empty means $XDG_RUNTIME_DIR or a
    // private folder under /tmp.
    QString runtimeDir;

    // An explicit etserver location (--etserver); empty means the lookup.
    QString etserverOverride;
    // Searched by the lookup: beside our own executable, then the installed
    // bundle (<prefix>/libexec/tarvikmac, beside <prefix>/bin), each with
    // its etserver_dist/.
    QString applicationDir;
    QString bundleDir;
    // The FIFO path handed to etserver: a Unix socket, where the phone's
    // etterminal hands its session over.
    QString fifoPath = QStringLiteral("/tmp/et.fifo");
    // The PATH an SSH login's command gets, where etterminal must be, and
    // the shell that runs it (empty: the user's login shell).
    QString loginPath = QString::fromLatin1(kLoginPath);
    QString loginShell;

    // How long a pairing code works; tests shorten it.
    std::chrono::milliseconds pairingLifetime = kPairingLifetime;
    // The clock a code's lifetime runs on, in ms; empty means the boot
    // clock (counts suspend, never jumps). Tests move it by hand.
    std::function<qint64()> pairingClockMs;

    // Whether the pairing listener announces itself over DNS-SD.
    bool advertiseService = true;
};

// The product's configuration for the current user.
AppConfig defaultConfig();

// What the checks read from a configuration; no supervisor to ask about the
// server.
DiagnosticInputs diagnosticInputsFor(const AppConfig& config);
