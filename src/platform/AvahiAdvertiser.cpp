#include "platform/AvahiAdvertiser.h"

#include "platform/AvahiLibrary.h"
#include "platform/AvahiQtPoll.h"
#include "platform/PlatformLogging.h"
#include "platform/SystemBusWatch.h"

#include <QTimer>

namespace {

// Without a system bus Avahi cannot even be asked; try again this often
// where its socket's arrival cannot be watched for.
constexpr int kBusRetryIntervalMs = 5000;

} // namespace

// Avahi's C callbacks, allowed into the private handlers. Avahi may call them
// before avahi_client_new() or avahi_entry_group_new() has returned, so the
// handlers work on the object Avahi passes, not on what we stored.
struct DnsSdAvahiCallbacks {
    static void client(AvahiClient* client, AvahiClientState state, void* userdata) {
        static_cast<AvahiAdvertiser*>(userdata)->handleClientState(client, state);
    }
    static void group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        static_cast<AvahiAdvertiser*>(userdata)->handleGroupState(group, state);
    }
};

AvahiAdvertiser::AvahiAdvertiser(QObject* parent)
    : AvahiAdvertiser(QByteArray(kAvahiClientLibrary), parent) {}

AvahiAdvertiser::AvahiAdvertiser(const QByteArray& libraryFile, QObject* parent)
    : QObject(parent)
    , m_libraryFile(libraryFile)
    , m_poll(std::make_unique<AvahiQtPoll>())
    , m_reconnectTimer(new QTimer(this))
    , m_busWatch(new SystemBusWatch(this)) {
    m_reconnectTimer->setSingleShot(true);
    // The bus came: a client made now waits for the daemon without polling.
    connect(m_busWatch, &SystemBusWatch::appeared, m_reconnectTimer,
            [this] { m_reconnectTimer->start(0); });
    // Also after a withdraw(): a failed client is freed either way, and a
    // new one is made only while announcing.
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] {
        freeClient();
        if (m_isActive)
            createClient();
    });
}

// Quiet on purpose: whoever listens may be half destroyed by now.
AvahiAdvertiser::~AvahiAdvertiser() {
    m_isActive = false;
    freeClient();
}

void AvahiAdvertiser::publish(const QString& name, const QString& type, Port port) {
    freeGroup();
    m_name = name;
    m_type = type;
    m_port = port;
    m_isActive = true;
    if (!m_client) {
        createClient();
    } else if (m_avahi->clientGetState(m_client) == AVAHI_CLIENT_S_RUNNING) {
        registerService(m_client);
    }
    // Otherwise the client callback registers once the daemon is running.
}

void AvahiAdvertiser::withdraw() {
    const bool wasActive = m_isActive;
    m_isActive = false;
    freeGroup();
    if (wasActive)
        emit stateChanged(DnsSdState::withdrawn, {});
}

void AvahiAdvertiser::createClient() {
    // A reconnect still pending would free the client made here.
    m_reconnectTimer->stop();
    m_busWatch->stop();
    if (!m_avahi) {
        const AvahiLibraryLoad load = loadAvahiLibrary(m_libraryFile.constData());
        if (!load.library) {
            if (!m_loggedLoadFailure) {
                m_loggedLoadFailure = true;
                qCWarning(platformLog).noquote()
                    << "DNS-SD announcement unavailable, Avahi's client library could not be "
                       "loaded:"
                    << load.error;
            }
            // As without a daemon: said once, tried again quietly.
            m_reconnectTimer->start(kBusRetryIntervalMs);
            reportDaemonMissing();
            return;
        }
        m_avahi = load.library;
    }
    int error = 0;
    AvahiClient* client = m_avahi->clientNew(m_poll->poll(), AVAHI_CLIENT_NO_FAIL,
                                             &DnsSdAvahiCallbacks::client, this, &error);
    if (!client) {
        // Not even the system bus answered; NO_FAIL only covers a missing
        // daemon. Anything Avahi made during the attempt is gone with it.
        // Where the bus's socket is missing, its arrival is waited for.
        m_client = nullptr;
        m_group = nullptr;
        if (!m_busWatch->start())
            m_reconnectTimer->start(kBusRetryIntervalMs);
        if (error == AVAHI_ERR_NO_DAEMON)
            reportDaemonMissing();
        else
            reportFailure(error);
        return;
    }
    m_client = client;
}

void AvahiAdvertiser::freeClient() {
    m_reconnectTimer->stop();
    m_busWatch->stop();
    freeGroup();
    if (m_client) {
        m_avahi->clientFree(m_client);
        m_client = nullptr;
    }
}

void AvahiAdvertiser::freeGroup() {
    m_established = false;
    if (m_group) {
        // With the daemon connected this withdraws the service on the network.
        m_avahi->entryGroupFree(m_group);
        m_group = nullptr;
    }
}

void AvahiAdvertiser::handleClientState(AvahiClient* client, int state) {
    if (!m_client)
        m_client = client;
    qCDebug(platformLog) << "Avahi client state" << state;
    switch (static_cast<AvahiClientState>(state)) {
    case AVAHI_CLIENT_S_RUNNING:
        if (m_isActive)
            registerService(client);
        return;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is (re)claiming its host name; our records are void until
        // it runs again, when S_RUNNING registers them anew.
        m_established = false;
        if (m_group)
            m_avahi->entryGroupReset(m_group);
        if (m_isActive && state == AVAHI_CLIENT_S_COLLISION)
            emit stateChanged(DnsSdState::hostNameConflict, {});
        return;
    case AVAHI_CLIENT_CONNECTING:
        if (m_isActive)
            reportDaemonMissing();
        return;
    case AVAHI_CLIENT_FAILURE: {
        const int error = m_avahi->clientErrno(client);
        // Avahi's rule: a disconnected client is freed and made anew, which
        // waits for the daemon under NO_FAIL. The freeing waits until this
        // callback has returned.
        m_established = false;
        if (error == AVAHI_ERR_DISCONNECTED) {
            m_reconnectTimer->start(0);
            if (m_isActive && !m_reportedMissing) {
                m_reportedMissing = true;
                emit stateChanged(DnsSdState::daemonGone, {});
            }
        } else {
            m_reconnectTimer->start(kBusRetryIntervalMs);
            if (m_isActive)
                reportFailure(error);
        }
        return;
    }
    }
}

void AvahiAdvertiser::registerService(AvahiClient* client) {
    if (!m_group) {
        m_group = m_avahi->entryGroupNew(client, &DnsSdAvahiCallbacks::group, this);
        if (!m_group) {
            reportFailure(m_avahi->clientErrno(client));
            return;
        }
    }
    if (!m_avahi->entryGroupIsEmpty(m_group))
        return;

    QStringList renames;
    int result = AVAHI_OK;
    for (;;) {
        result = m_avahi->entryGroupAddServiceStrlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{},
            m_name.toUtf8().constData(), m_type.toUtf8().constData(), nullptr, nullptr, m_port,
            nullptr);
        if (result != AVAHI_ERR_COLLISION)
            break;
        // Another service on this machine already has the name.
        takeAlternativeName();
        renames.append(m_name);
    }
    if (result >= 0)
        result = m_avahi->entryGroupCommit(m_group);

    for (const QString& renamed : renames)
        emit stateChanged(DnsSdState::renamed, renamed);
    if (result < 0)
        reportFailure(result);
}

void AvahiAdvertiser::handleGroupState(AvahiEntryGroup* group, int state) {
    if (!m_group)
        m_group = group;
    qCDebug(platformLog) << "Avahi entry group state" << state;
    switch (static_cast<AvahiEntryGroupState>(state)) {
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
        return;
    case AVAHI_ENTRY_GROUP_REGISTERING:
        emit stateChanged(DnsSdState::registering, {});
        return;
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        m_established = true;
        m_reportedMissing = false;
        m_lastFailure.clear();
        emit stateChanged(DnsSdState::established, {});
        if (m_established) // unless a receiver withdrew in between
            emit advertising(m_name);
        return;
    case AVAHI_ENTRY_GROUP_COLLISION: {
        // Someone on the network has the name: pick the next one and
        // register the same group again, as Avahi asks.
        takeAlternativeName();
        m_established = false;
        m_avahi->entryGroupReset(group);
        emit stateChanged(DnsSdState::renamed, m_name);
        if (m_isActive && m_client && group == m_group)
            registerService(m_client);
        return;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
        m_established = false;
        reportFailure(m_avahi->clientErrno(m_avahi->entryGroupGetClient(group)));
        return;
    }
}

void AvahiAdvertiser::takeAlternativeName() {
    char* alternative = m_avahi->alternativeServiceName(m_name.toUtf8().constData());
    m_name = QString::fromUtf8(alternative);
    m_avahi->free(alternative);
}

void AvahiAdvertiser::reportDaemonMissing() {
    if (m_reportedMissing)
        return;
    m_reportedMissing = true;
    emit stateChanged(DnsSdState::daemonNotRunning, {});
}

// Retries meet the same failure again; it is reported once until it changes.
void AvahiAdvertiser::reportFailure(int error) {
    const QString reason = QString::fromUtf8(m_avahi->strerror(error));
    if (reason == m_lastFailure)
        return;
    m_lastFailure = reason;
    emit stateChanged(DnsSdState::failed, reason);
}
