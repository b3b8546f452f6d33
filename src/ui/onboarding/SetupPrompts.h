#pragma once

#include <QString>

#include <optional>

// The help requests offered when a setup check fails, written to be pasted
// into an AI coding assistant. Each takes the fact block (systemInfo) as
// its first argument so a test can give a fixed one.

// "{system}, TarvikMac {version}\nHost: {host}". An empty version reads
// "unknown"; the host is cut at its first ".".
QString systemInfoFrom(const QString& systemName, const QString& version, const QString& hostName);
// The fact block of this machine and this build.
QString systemInfo();

QString remoteLoginPrompt(const QString& info, quint16 sshPort = 22);
QString missingDirectoryPrompt(const QString& info);
// `permissions` is the mode of ~/.ssh, written in octal in the text.
QString wrongPermissionsPrompt(const QString& info, uint permissions);
QString noNetworkPrompt(const QString& info);
QString portInUsePrompt(const QString& info, qint64 port,
                        const std::optional<QString>& process = std::nullopt);
// Only the last 500 characters of `logs` go in; an empty log adds nothing.
QString serverCrashPrompt(const QString& info, int exitCode, const std::optional<QString>& logs);

// No etserver to start; `hint` says where TarvikMac looked and what to do.
QString etserverMissingPrompt(const QString& info, const QString& hint);
// The server runs (or may not start) but no phone's session can reach it;
// `problem` is the check's sentence.
QString sessionProblemPrompt(const QString& info, const QString& problem);

// What the ask card shows: the first three lines, and "\n..." when there
// are more.
QString promptPreview(const QString& prompt);
