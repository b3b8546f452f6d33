#pragma once

// How many connections the listener holds at once. Each costs two file
// descriptors (the socket and our own reference to it); some descriptors
// stay free for everything else the program opens; and a ceiling keeps the
// memory of a crowd bounded. A full listener closes the oldest connection
// that has not sent a whole request, so a crowd never locks the phone out.

// Descriptors per held connection.
inline constexpr long kDescriptorsPerConnection = 2;
// Left for etserver's pipes, the control socket, DNS-SD, the probes, files.
inline constexpr long kReservedDescriptors = 128;
// Never fewer than this, so the phone finds room even under a tiny limit.
inline constexpr int kMinConnections = 8;
// Never more than this, whatever the descriptor limit allows.
inline constexpr int kMaxConnections = 8192;
// Connections the kernel queues before we accept them, for bursts.
inline constexpr int kListenBacklog = 4096;

// The number of connections to hold under an open-file limit of
// `openFileLimit` descriptors.
int connectionLimitFor(long openFileLimit);
