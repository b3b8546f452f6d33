#pragma once

// One-shot guard for an operation with several ways to finish (success,
// failure, timeout): only the first caller of tryResume() gets true, so
// exactly one answer is delivered and late events do nothing. Used on the
// main thread only, where a plain flag is already atomic.
class ResumeTracker {
public:
    bool hasResumed() const { return m_hasResumed; }

    // Test-and-set: true for the first call, false for every later one.
    bool tryResume() {
        if (m_hasResumed)
            return false;
        m_hasResumed = true;
        return true;
    }

private:
    bool m_hasResumed = false;
};
