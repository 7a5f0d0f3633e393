/*
 * Takes the user's lock file at once, without waiting, and holds it while the guard lives.
 */
#include "SingleInstanceGuard.h"

#include "platform/InstanceLockPath.h"

SingleInstanceGuard::SingleInstanceGuard() : m_path(QString::fromStdString(InstanceLockPath())) {}

bool SingleInstanceGuard::acquire() {
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}
