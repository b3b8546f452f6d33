// The Avahi backend of the service announcement.
#include "pairing/DnsSdTexts.h"
#include "pairing/ServiceAdvertiser.h"
#include "platform/AvahiAdvertiser.h"

namespace {
class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    explicit AvahiServiceAdvertiser(QObject* parent)
        : ServiceAdvertiser(parent)
        , m_avahi(new AvahiAdvertiser(this)) {
        connect(m_avahi, &AvahiAdvertiser::stateChanged, this,
                [this](DnsSdState state, const QString& detail) {
                    emit stateChanged(DnsSdTexts::describe(state, detail));
                });
        connect(m_avahi, &AvahiAdvertiser::advertising, this, &ServiceAdvertiser::advertising);
    }

    void publish(const QString& name, const QString& type, Port port) override {
        m_avahi->publish(name, type, port);
    }
    void withdraw() override { m_avahi->withdraw(); }

private:
    AvahiAdvertiser* m_avahi;
};
} // namespace

ServiceAdvertiser* createServiceAdvertiser(QObject* parent) {
    return new AvahiServiceAdvertiser(parent);
}
