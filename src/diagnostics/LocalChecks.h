#pragma once

#include "diagnostics/DiagnosticCheck.h"

#include <QString>

#include <optional>

// The five checks that finish at once, as plain functions so a table test
// reaches them without an engine. The SSH probe lives in SshProbe.

// The one mode `homeDir`/.ssh may have.
inline constexpr uint kSshDirectoryMode = 0700;
// "ssh_dir": `homeDir`/.ssh is a directory with mode 700.
DiagnosticStatus checkSSHDirectory(const QString& homeDir);
// The mode bits (07777) of `homeDir`/.ssh when it is a directory.
std::optional<uint> sshDirectoryMode(const QString& homeDir);
// "auth_keys": `homeDir`/.ssh/authorized_keys exists with mode 600. The
// content is not read.
DiagnosticStatus checkAuthorizedKeys(const QString& homeDir);
// "etserver": the supervisor exists (`isRunning` is set) and reports its
// server running, and no `problem` (a failed start) says it serves nobody.
// A stopped server is found stopped, or not installed when no etserver is
// there to start; the message is the same.
DiagnosticStatus checkServerRunning(std::optional<bool> isRunning, const QString& problem = {},
                                    bool isInstalled = true);
// "network": `localAddress` (getLocalIPAddress) is something else than
// "127.0.0.1"; a pass carries the address.
DiagnosticStatus networkStatusFor(const QString& localAddress);
// "tailscale": passed with an address; otherwise the message depends on
// whether the client is installed.
DiagnosticStatus tailscaleStatusFor(bool hasAddress, bool isInstalled);

// "tailscale" for the Tailscale address of the current interfaces; the
// PATH is searched only when there is no address.
DiagnosticStatus checkTailscale(const std::optional<QString>& tailscaleAddress);
