#include "diagnostics/SessionChecks.h"

#include "diagnostics/DiagnosticTexts.h"

FifoState fifoStateFor(const SocketPathFacts& facts, quint32 ourUid, bool heldByOurServer) {
    switch (facts.kind) {
    case SocketPathFacts::Kind::missing:
        return FifoState::missing;
    case SocketPathFacts::Kind::unreadable:
        return FifoState::unreadable;
    case SocketPathFacts::Kind::other:
        return facts.ownerUid == ourUid ? FifoState::notSocket : FifoState::otherUser;
    case SocketPathFacts::Kind::socket:
        break;
    }
    if (facts.ownerUid != ourUid)
        return FifoState::otherUser;
    if (!facts.listener)
        return FifoState::nobodyListens;
    return heldByOurServer ? FifoState::ours : FifoState::otherServer;
}

QString fifoProblem(FifoState state, const QString& path, const QString& owner) {
    switch (state) {
    case FifoState::ours:
        return {};
    case FifoState::missing:
    case FifoState::nobodyListens:
    case FifoState::unreadable:
        return DiagnosticTexts::fifoNotServed(path);
    case FifoState::notSocket:
        return DiagnosticTexts::fifoNotSocket(path);
    case FifoState::otherUser:
        return DiagnosticTexts::fifoOtherUser(path, owner);
    case FifoState::otherServer:
        return DiagnosticTexts::fifoOtherServer(path);
    }
    return {};
}

QString etterminalProblem(const QString& loginPath, const std::optional<QString>& bundled) {
    return bundled ? DiagnosticTexts::etterminalNotOnLoginPath(loginPath, *bundled)
                   : DiagnosticTexts::etterminalMissing(loginPath);
}
