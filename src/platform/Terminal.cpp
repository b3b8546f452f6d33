#include "platform/Terminal.h"

#include "platform/TerminalText.h"

#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

namespace {
void put(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

bool Terminal::isInteractive() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool Terminal::inputIsInteractive() {
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<QString> Terminal::readLine() {
    QByteArray line;
    while (true) {
        const int c = std::fgetc(stdin);
        if (c == EOF)
            return line.isEmpty() ? std::nullopt : std::optional(QString::fromLocal8Bit(line));
        if (c == '\n')
            return QString::fromLocal8Bit(line);
        line.append(char(c));
    }
}

bool Terminal::usesUtf8() {
    // QCoreApplication has already applied the environment's locale.
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void Terminal::write(const QString& text) {
    put(stdout, text);
}

void Terminal::writeOutside(const QString& text) {
    put(stdout, isInteractive() ? escapeForTerminal(text) : text);
}

void Terminal::writeLine(const QString& line) {
    put(stdout, line + u'\n');
}

void Terminal::writeError(const QString& line) {
    put(stderr, line + u'\n');
}
