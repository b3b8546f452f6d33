#include "platform/Console.h"

#include <cstdio>

namespace {
Console::Sink& currentSink() {
    static Console::Sink sink;
    return sink;
}
} // namespace

void Console::writeLine(const QString& line) {
    if (const Sink& sink = currentSink()) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::setSink(Sink sink) {
    currentSink() = std::move(sink);
}
