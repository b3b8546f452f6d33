// A build without DNS-SD: the phone must be given the address by hand.
#include "pairing/ServiceAdvertiser.h"

namespace {
class NoServiceAdvertiser final : public ServiceAdvertiser {
public:
    using ServiceAdvertiser::ServiceAdvertiser;
    void publish(const QString&, const QString&, Port) override {}
    void withdraw() override {}
};
} // namespace

ServiceAdvertiser* createServiceAdvertiser(QObject* parent) {
    return new NoServiceAdvertiser(parent);
}
