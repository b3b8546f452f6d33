#include "server/StartFailure.h"

#include "server/ServerTexts.h"

QString describeStartFailure(const StartFailure& failure) {
    switch (failure.kind) {
    case StartFailure::Kind::none:
        return {};
    case StartFailure::Kind::notFound:
        return failure.detail.isEmpty() ? ServerTexts::etserverNotInstalled()
                                        : ServerTexts::etserverNotAt(failure.detail);
    case StartFailure::Kind::couldNotLaunch:
        return ServerTexts::etserverNotLaunched(failure.detail);
    case StartFailure::Kind::portInUse:
        return ServerTexts::etserverPortInUse(failure.detail);
    case StartFailure::Kind::exitedEarly:
        return ServerTexts::etserverExitedEarly(failure.detail);
    case StartFailure::Kind::fifoOtherUser:
        return ServerTexts::etserverFifoOtherUser(failure.path, failure.detail);
    case StartFailure::Kind::fifoInUse:
        return failure.detail.isEmpty()
                   ? ServerTexts::etserverFifoInUse(failure.path)
                   : ServerTexts::etserverFifoInUseBy(failure.path, failure.detail);
    }
    return {};
}
