#pragma once

#include <QString>

// The marker that one copy of the program runs for this user: an exclusive lock on a file named
// after the marker in the user's runtime folder. The kernel drops the lock when the process ends,
// however it ends, so a crash never leaves a stale marker behind.
class InstanceLock
{
public:
    enum class State
    {
        Acquired,
        HeldElsewhere,
        Unavailable
    };

    explicit InstanceLock(const QString &name);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Unavailable means the lock file could not be opened: the program then runs unguarded.
    State state() const { return m_state; }
    // The lock file for a marker name: in $XDG_RUNTIME_DIR, else in one fixed per-user place.
    static QString pathFor(const QString &name);
    QString path() const { return m_path; }

private:
    State m_state = State::Unavailable;
    QString m_path;
    int m_fd = -1;
};
