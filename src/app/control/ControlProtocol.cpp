#include "app/control/ControlProtocol.h"

#include "app/control/ControlTexts.h"
#include "platform/Utf8.h"

#include <array>
#include <utility>

namespace {
constexpr std::array kCommands = {
    std::pair{ControlCommand::activate, "activate"},
    std::pair{ControlCommand::status, "status"},
    std::pair{ControlCommand::server, "server"},
    std::pair{ControlCommand::start, "start"},
    std::pair{ControlCommand::stop, "stop"},
    std::pair{ControlCommand::logs, "logs"},
    std::pair{ControlCommand::follow, "follow"},
    std::pair{ControlCommand::pair, "pair"},
    std::pair{ControlCommand::unpair, "unpair"},
    std::pair{ControlCommand::quit, "quit"},
    std::pair{ControlCommand::devices, "devices"},
    std::pair{ControlCommand::removeDevice, "remove-device"},
    std::pair{ControlCommand::fixes, "fixes"},
    std::pair{ControlCommand::fix, "fix"},
};

// Enough of an unknown word to recognise it, never a flood.
constexpr qsizetype kEchoLimit = 40;
} // namespace

QString commandName(ControlCommand command) {
    for (const auto& [value, name] : kCommands) {
        if (value == command)
            return QLatin1String(name);
    }
    return {};
}

bool takesArgument(ControlCommand command) {
    return command == ControlCommand::removeDevice || command == ControlCommand::fix;
}

QByteArray requestLine(ControlCommand command, const QString& argument) {
    QByteArray line = commandName(command).toUtf8();
    if (takesArgument(command))
        line += ' ' + argument.toUtf8();
    return line + '\n';
}

std::optional<QByteArray> takeControlLine(QByteArray& buffer) {
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = buffer.left(end);
    buffer.remove(0, end + 1);
    return line;
}

ParsedRequest parseControlRequest(const QByteArray& line) {
    QByteArray bytes = line;
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    if (bytes.size() > kMaxRequestLine)
        return {std::nullopt, {}, ControlTexts::requestTooLong()};
    const std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text)
        return {std::nullopt, {}, ControlTexts::requestNotUtf8()};
    if (text->isEmpty())
        return {std::nullopt, {}, ControlTexts::requestEmpty()};
    const qsizetype space = text->indexOf(u' ');
    const QString word = space < 0 ? *text : text->left(space);
    for (const auto& [value, name] : kCommands) {
        if (word != QLatin1String(name))
            continue;
        if (takesArgument(value)) {
            const QString argument = space < 0 ? QString() : text->sliced(space + 1);
            if (argument.isEmpty())
                return {std::nullopt, {}, ControlTexts::requestNeedsArgument(word)};
            return {value, argument, {}};
        }
        if (space >= 0)
            return {std::nullopt, {}, ControlTexts::requestTakesNoArguments(word)};
        return {value, {}, {}};
    }
    QString shown = word.left(kEchoLimit);
    for (QChar& character : shown) {
        if (!character.isPrint())
            character = u'?';
    }
    return {std::nullopt, {}, ControlTexts::requestUnknown(shown)};
}

QByteArray okLine(const QByteArray& json) {
    return json.isEmpty() ? QByteArrayLiteral("ok\n") : "ok " + json + '\n';
}

QByteArray errorLine(const QString& text) {
    QString flat = text;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    return "error " + flat.toUtf8() + '\n';
}

QByteArray eventLine(const QString& name, const QByteArray& json) {
    return "event " + name.toUtf8() + ' ' + (json.isEmpty() ? QByteArrayLiteral("{}") : json) +
           '\n';
}

std::optional<ControlMessage> parseControlMessage(const QByteArray& line) {
    QByteArray bytes = line;
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    ControlMessage message;
    if (bytes == "ok") {
        message.kind = ControlMessage::Kind::ok;
        return message;
    }
    if (bytes.startsWith("ok ")) {
        message.kind = ControlMessage::Kind::ok;
        message.payload = bytes.mid(3);
        return message;
    }
    if (bytes.startsWith("error ")) {
        const std::optional<QString> text = decodeUtf8Strict(bytes.mid(6));
        if (!text)
            return std::nullopt;
        message.kind = ControlMessage::Kind::error;
        message.text = *text;
        return message;
    }
    if (bytes.startsWith("event ")) {
        const QByteArray rest = bytes.mid(6);
        const qsizetype space = rest.indexOf(' ');
        const QByteArray name = space < 0 ? rest : rest.left(space);
        if (name.isEmpty())
            return std::nullopt;
        message.kind = ControlMessage::Kind::event;
        message.name = QString::fromLatin1(name);
        message.payload = space < 0 ? QByteArray() : rest.mid(space + 1);
        return message;
    }
    return std::nullopt;
}
