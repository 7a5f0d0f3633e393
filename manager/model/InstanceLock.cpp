/*
 * Takes the platform's instance lock file in one try; false while it is held.
 */
#include "InstanceLock.h"

#include "platform/InstanceLock.h"

InstanceLock::InstanceLock() : m_path(QString::fromStdString(InstanceLockPath())) {}

bool InstanceLock::acquire() {
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}
