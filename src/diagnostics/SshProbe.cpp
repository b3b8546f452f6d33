#include "diagnostics/SshProbe.h"

#include "platform/TcpConnectAttempt.h"

#include <QTimer>

SshProbe::SshProbe(QString host, Port port, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_timeoutMs(timeoutMs) {}

void SshProbe::start(AnswerDelivery delivery) {
    if (m_attempt)
        return;
    m_delivery = delivery;
    m_attempt = new TcpConnectAttempt(this);
    connect(m_attempt, &TcpConnectAttempt::connected, this, [this] { answer(true); });
    connect(m_attempt, &TcpConnectAttempt::failed, this, [this] { answer(false); });
    m_isStarting = true;
    // A literal address: the question is whether the local daemon answers,
    // never a name service or a proxy.
    m_attempt->start(m_host, m_port);
    m_isStarting = false;
    // Decided inside the connect (loopback is): no limit left to keep.
    if (m_tracker.hasResumed())
        return;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may fire up to 5% early; the limit is a promise.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { answer(false); });
    m_timer->start(m_timeoutMs);
}

void SshProbe::answer(bool reachable) {
    if (!m_tracker.tryResume())
        return;
    if (m_timer)
        m_timer->stop();
    // Nothing is sent: the attempt itself was the question.
    m_attempt->abort();
    if (m_isStarting && m_delivery == AnswerDelivery::fromEventLoop)
        QMetaObject::invokeMethod(
            this, [this, reachable] { emit finished(reachable); }, Qt::QueuedConnection);
    else
        emit finished(reachable);
}
