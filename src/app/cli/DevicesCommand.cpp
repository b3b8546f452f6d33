// `tarvikmac devices`: through the running program, which is then the one
// writer of the files, or on the files directly when none runs.
#include "app/cli/CliCommands.h"

#include "app/cli/CliSupport.h"
#include "app/cli/ControlClient.h"
#include "app/cli/DeviceText.h"
#include "app/control/ControlPayloads.h"
#include "app/control/ControlTexts.h"
#include "core/PairedDevices.h"
#include "platform/Terminal.h"

#include <memory>

namespace {
constexpr int kConnectTimeoutMs = 5'000;

// Where the list comes from and where a removal goes.
class DeviceAccess {
public:
    explicit DeviceAccess(const AppConfig& config)
        : m_config(config) {}

    // False when the running program could not be reached (said why).
    bool open(const ControlEndpoint& endpoint) {
        switch (m_client.connectTo(endpoint.socketPath, kConnectTimeoutMs)) {
        case ControlClient::ConnectResult::connected:
            return true;
        case ControlClient::ConnectResult::notRunning:
            m_local = std::make_unique<PairedDevices>(m_config);
            // The command ends right after its one removal.
            m_local->setRefreshAfterRemoval(false);
            return true;
        case ControlClient::ConnectResult::failed:
            break;
        }
        Terminal::writeError(m_client.errorText());
        return false;
    }

    std::optional<DeviceListInfo> list() {
        if (m_local)
            return DeviceListInfo{m_local->entries(), m_local->problem()};
        const std::optional<QByteArray> payload =
            CliSupport::ask(m_client, ControlCommand::devices);
        if (!payload)
            return std::nullopt;
        const std::optional<DeviceListInfo> info = decodeDeviceList(*payload);
        if (!info)
            CliSupport::badReply();
        return info;
    }

    // Prints the outcome; the exit status.
    int remove(const QString& fingerprint) {
        if (m_local) {
            const PairedDevices::Outcome outcome = m_local->remove(fingerprint);
            if (outcome.kind != PairedDevices::Outcome::Kind::done) {
                Terminal::writeError(outcome.message);
                return DevicesExit::failed;
            }
            Terminal::writeLine(outcome.message);
            if (!outcome.warning.isEmpty())
                Terminal::writeLine(outcome.warning);
            return DevicesExit::done;
        }
        const std::optional<ControlMessage> reply =
            m_client.request(ControlCommand::removeDevice, 20'000, fingerprint);
        if (!reply) {
            Terminal::writeError(m_client.errorText());
            return DevicesExit::failed;
        }
        if (reply->kind == ControlMessage::Kind::error) {
            Terminal::writeError(reply->text);
            return DevicesExit::failed;
        }
        Terminal::writeLine(
            decodeTextField(reply->payload, QStringLiteral("message")).value_or(QString()));
        return DevicesExit::done;
    }

private:
    AppConfig m_config;
    ControlClient m_client;
    std::unique_ptr<PairedDevices> m_local;
};

bool confirmed(const DeviceEntry& device) {
    if (!Terminal::inputIsInteractive()) {
        Terminal::writeError(ControlTexts::removeNeedsYes());
        return false;
    }
    Terminal::write(removeQuestion(device) + ControlTexts::yesOrNo());
    const QString answer = Terminal::readLine().value_or(QString()).trimmed().toLower();
    if (answer == u"y" || answer == u"yes")
        return true;
    Terminal::writeError(ControlTexts::notRemoved());
    return false;
}
} // namespace

int runDevicesCommand(const ControlEndpoint& endpoint, const AppConfig& config,
                      const QString& toRemove, bool yes) {
    DeviceAccess access(config);
    if (!access.open(endpoint))
        return DevicesExit::failed;
    const std::optional<DeviceListInfo> info = access.list();
    if (!info)
        return DevicesExit::failed;
    if (!info->problem.isEmpty())
        Terminal::writeError(ControlTexts::deviceListProblem(info->problem));
    if (toRemove.isEmpty()) {
        for (const QString& line : formatDeviceLines(info->devices))
            Terminal::writeLine(line);
        // A list with a file missing from it is no answer a script may trust.
        return info->problem.isEmpty() ? DevicesExit::done : DevicesExit::failed;
    }

    const DeviceMatch match = matchDevice(info->devices, toRemove);
    switch (match.outcome) {
    case DeviceMatch::Outcome::notFound:
        Terminal::writeError(ControlTexts::noSuchDevice(toRemove));
        return DevicesExit::failed;
    case DeviceMatch::Outcome::ambiguous:
        Terminal::writeError(match.nameIsAFingerprint ? ControlTexts::nameIsAFingerprint(toRemove)
                                                      : ControlTexts::ambiguousDevice(toRemove));
        for (const QString& line : formatDeviceLines(match.matches))
            Terminal::writeError(line);
        return DevicesExit::ambiguous;
    case DeviceMatch::Outcome::found:
        break;
    }
    const DeviceEntry& device = match.matches.first();
    if (!yes && !confirmed(device))
        return DevicesExit::notConfirmed;
    return access.remove(device.fingerprint);
}
