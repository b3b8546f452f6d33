#include "platform/Console.h"

#include "platform/TerminalText.h"

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

namespace {
Console::Sink& currentSink() {
    static Console::Sink sink;
    return sink;
}

struct Gathered {
    int depth = 0;
    QByteArray bytes;
};

// The console belongs to the main thread, like everything that writes to it.
Gathered& gathered() {
    static Gathered state;
    return state;
}

void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
} // namespace

void Console::writeLine(const QString& line) {
    if (const Sink& sink = currentSink()) {
        sink(line);
        return;
    }
    // On a terminal, what etserver wrote shows as text instead of acting;
    // in a log, a bidirectional override (in a client id, say) still
    // cannot reorder the line a person reads there. Asked once: a
    // program's standard output does not change while it runs.
    static const bool onTerminal = ::isatty(STDOUT_FILENO) == 1;
    const QByteArray bytes =
        (onTerminal ? escapeForTerminal(line) : escapeBidiControls(line)).toUtf8();
    Gathered& state = gathered();
    if (state.depth > 0) {
        state.bytes += bytes;
        state.bytes += '\n';
        return;
    }
    writeOut(bytes + '\n');
}

void Console::setSink(Sink sink) {
    currentSink() = std::move(sink);
}

Console::Batch::Batch() {
    ++gathered().depth;
}

Console::Batch::~Batch() {
    Gathered& state = gathered();
    if (--state.depth > 0 || state.bytes.isEmpty())
        return;
    writeOut(state.bytes);
    state.bytes.clear();
}
