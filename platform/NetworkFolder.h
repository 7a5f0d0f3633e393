#pragma once

#include "platform/Status.h"

#include <string>

// True when the folder lies on a network file system (NFS, CIFS/SMB, SMB2, AFS, Ceph, FUSE such as sshfs or
// GlusterFS, 9p, Coda, NCP); false for a local one. A path that does not exist is judged by its nearest existing
// parent. Fails with the system's reason when no part of the path can be examined.
Result<bool> IsNetworkFolder(const std::string& path);

// True for the statfs(2) file-system types counted as network ones above.
bool IsNetworkFileSystemType(long type);
