#include "platform/Console.h"

#include "platform/TerminalText.h"

#include <cstdio>
#include <unistd.h>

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
    // Asked once: a program's standard output does not change while it runs.
    static const bool onTerminal = ::isatty(STDOUT_FILENO) == 1;
    const QByteArray bytes = (onTerminal ? escapeForTerminal(line) : line).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::setSink(Sink sink) {
    currentSink() = std::move(sink);
}
