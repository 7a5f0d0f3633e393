#pragma once

#include <string>

// Where the manager's per-user single-instance lock lives: $XDG_RUNTIME_DIR/quorman.lock while XDG_RUNTIME_DIR
// is an absolute path naming a folder the user owns, else <temporary folder>/quorman-<uid>.lock (TMPDIR when it
// is an absolute path, else /tmp), so that two users never share a lock.
std::string InstanceLockPath();
