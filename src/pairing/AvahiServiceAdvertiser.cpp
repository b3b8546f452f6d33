// The Avahi backend of the service announcement. Avahi's client library
// asks its daemon synchronously at each step (D-Bus round trips that only
// libdbus's time limit of 25 s ends), so the announcement runs on a thread
// of its own: a busy or hung daemon never holds the windows, the control
// socket or the listener.
#include "pairing/DnsSdTexts.h"
#include "pairing/ServiceAdvertiser.h"
#include "platform/AvahiAdvertiser.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <utility>

namespace {
// How long the exit gives the announcements retired last.
constexpr int kExitGraceMs = 2000;

// The one thread of this process's announcements, made at the first and
// ended with the application, after its event loop: the announcements
// retired last are withdrawn and freed there before it ends. One stuck
// with a hung daemon is left to the process's exit.
QThread* avahiThread() {
    static QThread* thread = nullptr;
    if (!thread) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("avahi"));
        thread->start();
        qAddPostRoutine([] {
            thread->quit();
            if (thread->wait(QDeadlineTimer(kExitGraceMs)))
                delete thread;
            thread = nullptr;
        });
    }
    return thread;
}

// On the Avahi thread: makes its advertiser there, where Avahi's watches
// and timers must live.
class AvahiOnItsThread final : public ServiceAdvertiser {
public:
    AvahiOnItsThread()
        : ServiceAdvertiser(nullptr) {}

    void publish(const QString& name, const QString& type, Port port) override {
        advertiser()->publish(name, type, port);
    }
    void withdraw() override {
        if (m_avahi)
            m_avahi->withdraw();
    }

private:
    AvahiAdvertiser* advertiser() {
        if (m_avahi)
            return m_avahi;
        m_avahi = new AvahiAdvertiser(this);
        connect(m_avahi, &AvahiAdvertiser::stateChanged, this,
                [this](DnsSdState state, const QString& detail) {
                    // The main thread's side says that one itself.
                    if (state != DnsSdState::withdrawn)
                        emit stateChanged(DnsSdTexts::describe(state, detail));
                });
        connect(m_avahi, &AvahiAdvertiser::advertising, this, &ServiceAdvertiser::advertising);
        return m_avahi;
    }

    AvahiAdvertiser* m_avahi = nullptr;
};

class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    explicit AvahiServiceAdvertiser(QObject* parent)
        : ServiceAdvertiser(parent)
        , m_avahi(new AvahiOnItsThread) {
        m_avahi->moveToThread(avahiThread());
        connect(m_avahi, &ServiceAdvertiser::stateChanged, this, &ServiceAdvertiser::stateChanged);
        connect(m_avahi, &ServiceAdvertiser::advertising, this, &ServiceAdvertiser::advertising);
    }
    // Withdrawn and freed on its thread.
    ~AvahiServiceAdvertiser() override { m_avahi->deleteLater(); }

    void publish(const QString& name, const QString& type, Port port) override {
        m_active = true;
        QMetaObject::invokeMethod(
            m_avahi, [avahi = m_avahi, name, type, port] { avahi->publish(name, type, port); });
    }
    void withdraw() override {
        QMetaObject::invokeMethod(m_avahi, [avahi = m_avahi] { avahi->withdraw(); });
        // Said at once: the listener stops hearing this one right after.
        if (std::exchange(m_active, false))
            emit stateChanged(DnsSdTexts::describe(DnsSdState::withdrawn, {}));
    }

private:
    AvahiOnItsThread* m_avahi;
    bool m_active = false;
};
} // namespace

ServiceAdvertiser* createServiceAdvertiser(QObject* parent) {
    return new AvahiServiceAdvertiser(parent);
}
