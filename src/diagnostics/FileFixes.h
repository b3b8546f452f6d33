#pragma once

#include "diagnostics/FixOffer.h"
#include "diagnostics/FixOutcome.h"

#include <QString>

// Whether the fix is one of the file fixes below.
bool isFileFix(FixId id);

// Carries out a file fix in `homeDir`/.ssh: the folder made or set to 700,
// authorized_keys made or set to 600. Blocks on the file system only, for
// a worker thread. Contents and owners stay as they are; a symbolic link,
// another user's item or one of the wrong type is refused with the reason.
FixOutcome runFileFix(FixId id, const QString& homeDir);
