// `tarvikmac fix`: through the running program, whose server start is then
// the one used, or on the files directly when none runs.
#include "app/cli/CliCommands.h"

#include "app/cli/CliSupport.h"
#include "app/cli/ControlClient.h"
#include "app/control/ControlTexts.h"
#include "app/control/FixPayloads.h"
#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/FixTexts.h"
#include "platform/Terminal.h"
#include "server/ApplicableFixes.h"
#include "server/FixRunner.h"

#include <QEventLoop>

#include <memory>

namespace {
constexpr int kConnectTimeoutMs = 5'000;
constexpr int kChecksTimeoutMs = 20'000;
// A password prompt may wait on the user.
constexpr int kFixTimeoutMs = 10 * 60'000;

// Where the list comes from and where a fix is carried out.
class FixAccess {
public:
    // The same inputs go to the local checks and to the local FixRunner, so a fix works on the
    // setup that was checked.
    explicit FixAccess(const AppConfig& config)
        : m_config(config)
        , m_inputs(diagnosticInputsFor(config)) {}

    // False when the running program could not be reached (said why).
    bool open(const ControlEndpoint& endpoint) {
        switch (m_client.connectTo(endpoint.socketPath, kConnectTimeoutMs)) {
        case ControlClient::ConnectResult::connected:
            return true;
        case ControlClient::ConnectResult::notRunning:
            // Made only when no program runs; from then on list() and apply() take a set m_local
            // as the sign to work in this process.
            m_local = std::make_unique<FixRunner>(nullptr, m_inputs);
            return true;
        case ControlClient::ConnectResult::failed:
            break;
        }
        Terminal::writeError(ControlTexts::controlFailure(m_client.failure()));
        return false;
    }

    // Has to run before apply(): in local mode it also fills m_offers, where localApply() looks up
    // the details of a fix.
    std::optional<QList<FixEntry>> list() {
        if (m_local)
            return localList();
        const std::optional<ControlMessage> reply =
            m_client.request(ControlCommand::fixes, kChecksTimeoutMs);
        if (!reply)
            return fail(ControlTexts::controlFailure(m_client.failure()));
        if (reply->kind == ControlMessage::Kind::error)
            return fail(reply->text);
        std::optional<QList<FixEntry>> entries = decodeFixList(reply->payload);
        if (!entries)
            return fail(ControlTexts::badReply());
        return entries;
    }

    // Only the name crosses the socket; the running program carries out the fix and sends back a
    // report. The wait is 10 × 60,000 = 600,000 ms, ten minutes, against 20 seconds for the list.
    std::optional<FixReport> apply(const QString& name) {
        if (m_local)
            return localApply(name);
        const std::optional<ControlMessage> reply =
            m_client.request(ControlCommand::fix, kFixTimeoutMs, name);
        if (!reply)
            return fail(ControlTexts::controlFailure(m_client.failure()));
        if (reply->kind == ControlMessage::Kind::error)
            return fail(reply->text);
        std::optional<FixReport> report = decodeFixReport(reply->payload);
        if (!report)
            return fail(ControlTexts::badReply());
        return report;
    }

private:
    // Returns nullopt_t because that converts to any optional: list() and apply() have different
    // result types and can both end with `return fail(...)`.
    static std::nullopt_t fail(const QString& why) {
        Terminal::writeError(why);
        return std::nullopt;
    }

    QList<FixEntry> localList() {
        // No program runs: whoever holds the server's port would keep it
        // from starting.
        DiagnosticEngine engine(m_inputs);
        QEventLoop loop;
        QObject::connect(&engine, &DiagnosticEngine::finished, &loop, &QEventLoop::quit);
        engine.runAllChecks();
        // The checks may all end inside runAllChecks(). The quit() would then have come before
        // exec() and be lost, and the loop would wait for a signal that is already past.
        if (engine.isRunning())
            loop.exec();
        // Comes after the loop because the offers are worked out from finished checks, together
        // with the holder of the server's port and the ufw findings for both ports.
        const QList<FixOffer> offers =
            applicableFixes(engine.checks(), serverPortHolder(quint16(m_config.serverPort)),
                            ufwFindings(tarvikPorts(m_config.serverPort, m_config.pairingPort)));
        QList<FixEntry> entries;
        for (const FixOffer& offer : offers) {
            // Nothing here can start the server: starting TarvikMac does.
            if (offer.id == FixId::startServer)
                continue;
            entries.append({fixIdName(offer.id), offer.needsAdministrator, m_local->canRun(offer),
                            FixTexts::describe(offer), offer.commands});
            m_offers.append(offer);
        }
        // Added whatever the checks found, so a local list is never empty. Being marked as not
        // runnable, it is printed as a command and never reaches apply().
        entries.append({fixIdName(FixId::startServer),
                        false,
                        false,
                        ControlTexts::startTarvikMac(),
                        {ControlTexts::startTarvikMacCommand()}});
        return entries;
    }

    // Turns the name back into an id, picks the offer, starts it and blocks in an event loop until
    // the runner reports. An unknown name is explained and gives nothing.
    std::optional<FixReport> localApply(const QString& name) {
        const std::optional<FixId> id = fixIdFromName(name);
        if (!id)
            return fail(ControlTexts::unknownFix(name));
        std::optional<FixReport> report;
        QEventLoop loop;
        // The loop is the context object, so the connection ends with this call. Without that, the
        // finish of a later fix would also call this lambda, whose references to `report` and
        // `loop` would be dangling.
        QObject::connect(
            m_local.get(), &FixRunner::finished, &loop,
            [&](const FixOffer&, const FixOutcome& outcome, const DiagnosticStatus& after) {
                report = FixReport{outcome, after.kind == DiagnosticStatus::Kind::passed};
                loop.quit();
            });
        // The general offer for the id is only the fallback; one from the list is preferred
        // because it was built from what the checks found.
        FixOffer offer = fixOffer(*id);
        for (const FixOffer& listed : m_offers) {
            if (listed.id == *id)
                offer = listed;
        }
        m_local->run(offer);
        loop.exec();
        return report;
    }

    AppConfig m_config;
    DiagnosticInputs m_inputs;
    ControlClient m_client;
    std::unique_ptr<FixRunner> m_local;
    QList<FixOffer> m_offers;
};

// Asks on the terminal; false (said so) unless the answer is yes.
bool confirmed() {
    return CliSupport::confirm(ControlTexts::askToFix(), ControlTexts::needsYes(),
                               ControlTexts::notFixed());
}

// Gets every entry that is not carried out here. That includes ones that need no administrator but
// cannot run in this process, such as starting TarvikMac. For an empty list the introduction is
// left out too.
void printAdministratorCommands(const QList<FixEntry>& entries) {
    if (entries.isEmpty())
        return;
    Terminal::writeLine(ControlTexts::administratorIntro());
    for (const FixEntry& entry : entries) {
        Terminal::writeLine(ControlTexts::listItem(entry.description));
        for (const QString& command : entry.commands)
            Terminal::writeLine(ControlTexts::commandItem(command));
    }
}
} // namespace

// Sorts the entries into those done here and those only printed, asks once for the whole first
// group, then applies it one by one. The commands for the rest are printed on each path that has
// any.
int runFixCommand(const ControlEndpoint& endpoint, const AppConfig& config, bool yes) {
    FixAccess access(config);
    if (!access.open(endpoint))
        return FixExit::failed;
    const std::optional<QList<FixEntry>> entries = access.list();
    if (!entries)
        return FixExit::failed;

    QList<FixEntry> here;   // done here, without a password
    QList<FixEntry> others; // printed as commands
    // Both conditions must hold: a fix that is runnable but needs an administrator goes to
    // `others`, and so does one that needs none but is not runnable.
    for (const FixEntry& entry : *entries)
        (entry.runnable && !entry.needsAdministrator ? here : others).append(entry);
    // Must come before the test of `here`, which is empty in this case as well and would end the
    // command without a word.
    if (entries->isEmpty()) {
        Terminal::writeLine(ControlTexts::nothingToFix());
        return FixExit::done;
    }
    if (here.isEmpty()) {
        printAdministratorCommands(others);
        // Counts as done although commands may be left for the user: the status speaks only of
        // fixes that need no password, and there were none.
        return FixExit::done;
    }

    Terminal::writeLine(ControlTexts::wouldDo());
    for (const FixEntry& entry : here)
        Terminal::writeLine(ControlTexts::listItem(entry.description));
    // With `yes` the question is skipped, but the list above is still printed, so the output shows
    // what is about to be done.
    if (!yes && !confirmed()) {
        printAdministratorCommands(others);
        return FixExit::notConfirmed;
    }

    bool allFixed = true;
    for (const FixEntry& entry : here) {
        const std::optional<FixReport> report = access.apply(entry.name);
        // apply() has already printed the reason. The loop goes on: if the second of three fixes
        // fails, the third is still tried and the exit status is 1.
        if (!report) {
            allFixed = false;
            continue;
        }
        if (report->outcome.kind == FixOutcome::Kind::done) {
            Terminal::writeLine(ControlTexts::fixedLine(report->outcome.reason));
        } else {
            allFixed = false;
            Terminal::writeError(
                ControlTexts::notFixedLine(entry.description, report->outcome.reason));
        }
    }
    // Printed last and whether or not the fixes worked, so the commands left for the user stand at
    // the end of the output.
    printAdministratorCommands(others);
    return allFixed ? FixExit::done : FixExit::failed;
}
