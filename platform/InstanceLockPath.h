#pragma once

#include <string>

// Where the manager's per-user single-instance lock lives, always in a folder only the user controls, so that no
// other user can take the name first: $XDG_RUNTIME_DIR/quorman.lock while XDG_RUNTIME_DIR is an absolute path
// naming a folder the user owns; else $HOME/.cache/quorvel/quorman.lock, the folders made when missing (the last
// one 0700) and used only when the user owns them and nobody else may write into quorvel; else, with no usable
// home either, <temporary folder>/quorman-<uid>.lock (TMPDIR when it is an absolute path, else /tmp).
std::string InstanceLockPath();
