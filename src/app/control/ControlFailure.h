#pragma once

#include "platform/FileStepError.h"

// Why a command got no answer it can use from the running program. Plain
// data: ControlTexts says it.
struct ControlFailure {
    enum class Kind {
        none,
        cannotReach,    // `reach`: the step that failed, on the socket's path
        noAnswer,       // no reply in time
        connectionLost, // the program closed the connection first
        badReply,       // a reply this command does not understand
    };
    Kind kind = Kind::none;
    FileStepError reach;

    friend bool operator==(const ControlFailure&, const ControlFailure&) = default;
};
