#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One manager per user: a lock file at the user's own lock path (platform/InstanceLockPath.h), released when the
// holder ends (also when it crashes: a lock whose process is gone is taken over).
class SingleInstanceGuard {
public:
    SingleInstanceGuard();
    bool acquire();
    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
