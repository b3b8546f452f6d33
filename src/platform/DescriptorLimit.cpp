#include "platform/DescriptorLimit.h"

#include <limits>

#include <sys/resource.h>

namespace {
// What the process was started with; RLIM_INFINITY until it is raised.
rlim_t g_inheritedSoftLimit = RLIM_INFINITY;

long asLong(rlim_t value) {
    if (value == RLIM_INFINITY || value > rlim_t(std::numeric_limits<long>::max()))
        return std::numeric_limits<long>::max();
    return long(value);
}
} // namespace

long raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return openFileLimit();
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        g_inheritedSoftLimit = limit.rlim_cur;
        // Refused (for example above the kernel's nr_open): keep what we had.
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
            return asLong(limit.rlim_cur);
        return asLong(raised.rlim_cur);
    }
    return asLong(limit.rlim_cur);
}

void restoreInheritedOpenFileLimit() {
    if (g_inheritedSoftLimit == RLIM_INFINITY)
        return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = g_inheritedSoftLimit;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

long openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    return asLong(limit.rlim_cur);
}
