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
#include <utility>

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
            m_local = std::make_unique<PairedDevices>(m_config, PairedDevices::Reading::onRequest);
            // The command ends right after its one removal.
            m_local->setRefreshAfterRemoval(false);
            return true;
        case ControlClient::ConnectResult::failed:
            break;
        }
        Terminal::writeError(ControlTexts::controlFailure(m_client.failure()));
        return false;
    }

    std::optional<DeviceListInfo> list() {
        if (m_local) {
            m_local->refresh();
            return DeviceListInfo{m_local->entries(), m_local->problem()};
        }
        const std::optional<QByteArray> payload =
            CliSupport::ask(m_client, ControlCommand::devices);
        if (!payload)
            return std::nullopt;
        const std::optional<DeviceListInfo> info = decodeDeviceList(*payload);
        if (!info)
            CliSupport::badReply();
        return info;
    }

    // What `nameOrFingerprint` names, and why the files may not tell all.
    std::optional<std::pair<DeviceMatch, QString>> find(const QString& nameOrFingerprint) {
        if (m_local) {
            // One phone is looked for, without the fingerprint of every key.
            const DeviceMatch match = m_local->find(nameOrFingerprint);
            return std::pair{match, m_local->problem()};
        }
        const std::optional<DeviceListInfo> info = list();
        if (!info)
            return std::nullopt;
        return std::pair{matchDevice(info->devices, nameOrFingerprint), info->problem};
    }

    // Prints the outcome; the exit status.
    int remove(const QString& fingerprint) {
        if (m_local) {
            const DeviceRemoval removal = m_local->remove(fingerprint);
            if (removal.kind != DeviceRemoval::Kind::removed) {
                Terminal::writeError(removal.message());
                return DevicesExit::failed;
            }
            Terminal::writeLine(removal.message());
            if (!removal.warning().isEmpty())
                Terminal::writeLine(removal.warning());
            return DevicesExit::done;
        }
        const std::optional<ControlMessage> reply =
            m_client.request(ControlCommand::removeDevice, 20'000, fingerprint);
        if (!reply) {
            Terminal::writeError(ControlTexts::controlFailure(m_client.failure()));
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
    return CliSupport::confirm(removeQuestion(device) + ControlTexts::yesOrNo(),
                               ControlTexts::removeNeedsYes(), ControlTexts::notRemoved());
}
} // namespace

int runDevicesCommand(const ControlEndpoint& endpoint, const AppConfig& config,
                      const QString& toRemove, bool yes) {
    DeviceAccess access(config);
    if (!access.open(endpoint))
        return DevicesExit::failed;
    if (toRemove.isEmpty()) {
        const std::optional<DeviceListInfo> info = access.list();
        if (!info)
            return DevicesExit::failed;
        if (!info->problem.isEmpty())
            Terminal::writeError(ControlTexts::deviceListProblem(info->problem));
        for (const QString& line : formatDeviceLines(info->devices))
            Terminal::writeLine(line);
        // A list with a file missing from it is no answer a script may trust.
        return info->problem.isEmpty() ? DevicesExit::done : DevicesExit::failed;
    }

    const std::optional<std::pair<DeviceMatch, QString>> found = access.find(toRemove);
    if (!found)
        return DevicesExit::failed;
    if (!found->second.isEmpty())
        Terminal::writeError(ControlTexts::deviceListProblem(found->second));
    const DeviceMatch& match = found->first;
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
