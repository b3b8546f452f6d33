#include "platform/Console.h"

#include <QByteArray>

#include <cstdio>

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
    Gathered& state = gathered();
    if (state.depth > 0) {
        state.bytes += line.toUtf8();
        state.bytes += '\n';
        return;
    }
    writeOut(line.toUtf8() + '\n');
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
